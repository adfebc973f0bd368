import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { field, listField, numeric, readAnswer, recordId } from '../../../shared/session/utils/readAnswer';
import { ACTION_ITEMS_PAGE_SIZE, type ActionItemBucket, type ActionItemsPage } from '../actionItems';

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

const optionalText = field(v.string());

// An item without an id cannot be completed or reopened, nor keyed in its list: it is dropped.
const itemSchema = v.object({
  id: recordId,
  action_item_text: optionalText,
  due_at: field(v.nullable(v.string())),
  deadline_specificity: optionalText,
  completed_at: optionalText,
  completed_late: field(v.boolean()),
  reopened_at: optionalText,
  reopened_by_email: optionalText,
  recording_id: field(recordId),
  recording_title: optionalText,
  created_at: optionalText,
});

const count = v.pipe(numeric, v.integer(), v.minValue(0));

const pageSchema = (limit: number) =>
  v.fallback(
    v.object({
      items: listField(itemSchema, (item) => String(item.id)),
      pagination: v.fallback(
        v.object({
          current_page: v.fallback(count, 1),
          total_pages: v.fallback(count, 0),
          total_items: v.fallback(count, 0),
          items_per_page: v.fallback(count, limit),
          has_next: v.fallback(v.boolean(), false),
        }),
        { current_page: 1, total_pages: 0, total_items: 0, items_per_page: limit, has_next: false },
      ),
    }),
    () => ({
      items: [],
      pagination: { current_page: 1, total_pages: 0, total_items: 0, items_per_page: limit, has_next: false },
    }),
  );

export async function fetchActionItems(query: ActionItemsQuery): Promise<ActionItemsPage> {
  const limit = query.limit ?? ACTION_ITEMS_PAGE_SIZE;
  const response = await apiClient.get(`/action-items?${actionItemsSearch({ ...query, limit })}`);
  return readAnswer(pageSchema(limit), response.data);
}
