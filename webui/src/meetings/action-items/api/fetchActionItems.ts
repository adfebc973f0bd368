import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import { ACTION_ITEMS_PAGE_SIZE, type ActionItem, type ActionItemBucket, type ActionItemsPage } from '../actionItems';

export interface ActionItemsQuery {
  bucket: ActionItemBucket;
  page?: number;
  limit?: number;
  fromDate?: string | null;
  toDate?: string | null;
  userIds?: readonly (string | number)[];
}

/** The query string in the service's order: bucket, page, limit, then the optional parts. */
export function actionItemsSearch({ bucket, page = 1, limit = ACTION_ITEMS_PAGE_SIZE, fromDate, toDate, userIds }: ActionItemsQuery): string {
  const query = new URLSearchParams({ bucket, page: String(page), limit: String(limit) });
  if (fromDate) query.set('from_date', fromDate);
  if (toDate) query.set('to_date', toDate);
  if (userIds && userIds.length > 0) query.set('user_ids', userIds.join(','));
  return query.toString();
}

export async function fetchActionItems(query: ActionItemsQuery): Promise<ActionItemsPage> {
  const limit = query.limit ?? ACTION_ITEMS_PAGE_SIZE;
  const response = await apiClient.get(`/action-items?${actionItemsSearch({ ...query, limit })}`);
  const answer = unwrapData<{ items?: unknown; pagination?: Partial<ActionItemsPage['pagination']> } | null>(response.data);
  const pagination = answer?.pagination;
  return {
    items: Array.isArray(answer?.items) ? (answer.items as ActionItem[]) : [],
    pagination: {
      current_page: pagination?.current_page ?? 1,
      total_pages: pagination?.total_pages ?? 0,
      total_items: pagination?.total_items ?? 0,
      items_per_page: pagination?.items_per_page ?? limit,
      has_next: pagination?.has_next ?? false,
    },
  };
}
