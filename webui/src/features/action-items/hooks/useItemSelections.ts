import { useState } from 'react';

/** The items ticked in each group, by the group's recording. */
export function useItemSelections() {
  const [selections, setSelections] = useState<Record<string, string[]>>({});
  return {
    selected: (groupKey: string) => selections[groupKey] ?? [],
    toggleItem: (groupKey: string, id: string) =>
      setSelections((all) => {
        const current = all[groupKey] ?? [];
        return { ...all, [groupKey]: current.includes(id) ? current.filter((each) => each !== id) : [...current, id] };
      }),
    toggleAll: (groupKey: string, ids: string[]) =>
      setSelections((all) => {
        const current = all[groupKey] ?? [];
        return { ...all, [groupKey]: ids.every((id) => current.includes(id)) ? [] : ids };
      }),
    clear: (groupKey: string) => setSelections((all) => ({ ...all, [groupKey]: [] })),
  };
}
