import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { field, listField, readAnswer, recordId } from '../../../shared/session/utils/readAnswer';
import type { OrganizationDirectory, OrganizationMember } from '../actionItems';

const EMPTY: OrganizationDirectory = { members: [], organizationCreatedAt: null };

// A row with an invitation id is someone only invited, even when it also carries an id.
const memberSchema = v.pipe(
  v.object({
    id: recordId,
    name: field(v.nullable(v.string())),
    email: field(v.nullable(v.string())),
    invitation_id: v.optional(v.unknown()),
  }),
  v.check((row) => row.invitation_id === undefined || row.invitation_id === null),
  v.transform(({ id, name, email }): OrganizationMember => ({ id, name, email })),
);

const directorySchema = v.fallback(
  v.nullable(
    v.object({
      success: v.optional(v.unknown()),
      members: listField(memberSchema, (member) => String(member.id)),
      organization_created_at: field(v.pipe(v.string(), v.nonEmpty())),
    }),
  ),
  null,
);

export async function fetchOrganizationMembers(): Promise<OrganizationDirectory> {
  const response = await apiClient.get('/enterprise/members');
  const answer = readAnswer(directorySchema, response.data);
  if (answer === null || answer.success === false) return EMPTY;
  return { members: answer.members, organizationCreatedAt: answer.organization_created_at ?? null };
}
