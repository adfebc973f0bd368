import { useState } from 'react';
import type { ActionItemBucket, ActionItemGroup } from '../actionItems';
import type { useBulkChange } from '../hooks/useBulkChange';
import { useItemSelections } from '../hooks/useItemSelections';
import { ActionItemGroupCard, itemKey } from './ActionItemGroupCard';

interface ActionItemGroupListProps {
  groups: readonly ActionItemGroup[];
  bucket: ActionItemBucket;
  bulk: ReturnType<typeof useBulkChange>;
}

/** The groups of one view, each with its expanded state and its ticked items. */
export function ActionItemGroupList({ groups, bucket, bulk }: ActionItemGroupListProps) {
  const selections = useItemSelections();
  const [expandedGroups, setExpandedGroups] = useState<string[]>([]);
  const toggleExpanded = (groupKey: string) =>
    setExpandedGroups((keys) => (keys.includes(groupKey) ? keys.filter((key) => key !== groupKey) : [...keys, groupKey]));
  const runBulk = (group: ActionItemGroup) => {
    const chosen = new Set(selections.selected(group.recordingId));
    const items = group.items.filter((item) => chosen.has(itemKey(item)));
    void bulk.run(items, () => selections.clear(group.recordingId));
  };

  return (
    <div className="flex flex-col gap-3">
      {groups.map((group) => (
        <ActionItemGroupCard
          key={group.recordingId}
          group={group}
          bucket={bucket}
          expanded={expandedGroups.includes(group.recordingId)}
          selected={selections.selected(group.recordingId)}
          submitting={bulk.submitting}
          onToggleExpanded={() => toggleExpanded(group.recordingId)}
          onToggleItem={(id) => selections.toggleItem(group.recordingId, id)}
          onToggleAll={() => selections.toggleAll(group.recordingId, group.items.map(itemKey))}
          onBulk={() => runBulk(group)}
        />
      ))}
    </div>
  );
}
