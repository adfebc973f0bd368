import type { ActionItemBucket } from '../actionItems';
import { fetchActionItems } from './fetchActionItems';

/** The service's total of action items in one bucket (Home asks for "pending"). */
export async function countActionItems(bucket: ActionItemBucket, userIds?: readonly (string | number)[]): Promise<number> {
  const page = await fetchActionItems({ bucket, page: 1, limit: 1, userIds });
  return page.pagination.total_items;
}
