import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { errorText } from '../../../shared/session/utils/errorTexts';
import type { ActionItem, ActionItemBucket } from '../actionItems';
import { completeActionItem, reopenActionItem } from '../api/changeActionItem';
import { actionItemKeys } from '../api/keys';

/**
 * One change for several items at once: completed in the pending and overdue buckets, reopened in
 * the completed one. One runs at a time; a failure names how many items it left as they were.
 */
export function useBulkChange(bucket: ActionItemBucket) {
  const queryClient = useQueryClient();
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  /** `onSettled` runs with the outcome shown, in the same render. */
  const run = async (items: readonly ActionItem[], onSettled: () => void) => {
    if (items.length === 0 || submitting) return;
    const change = bucket === 'completed' ? reopenActionItem : completeActionItem;
    setSubmitting(true);
    setError(null);
    const outcomes = await Promise.allSettled(items.map((item) => change(item.id as string | number)));
    setSubmitting(false);
    const failures = outcomes.filter((outcome): outcome is PromiseRejectedResult => outcome.status === 'rejected');
    if (failures.length > 0) {
      setError(errorText(failures[0].reason, `${failures.length} item(s) could not be updated.`));
    }
    onSettled();
    void queryClient.invalidateQueries({ queryKey: actionItemKeys.lists });
    void queryClient.invalidateQueries({ queryKey: actionItemKeys.counts });
  };

  return { submitting, error, run };
}
