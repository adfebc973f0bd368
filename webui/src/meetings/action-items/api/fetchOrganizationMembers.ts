import { apiClient } from '../../../frame/session/api/apiClient';
import { unwrapData } from '../../../frame/session/utils/unwrapData';
import type { OrganizationDirectory, OrganizationMember } from '../actionItems';

const EMPTY: OrganizationDirectory = { members: [], organizationCreatedAt: null };

function isMember(row: unknown): row is OrganizationMember {
  if (row === null || typeof row !== 'object') return false;
  const fields = row as Record<string, unknown>;
  // A row with an invitation id is someone only invited, even when it also carries an id.
  return fields.id !== undefined && fields.id !== null && (fields.invitation_id === undefined || fields.invitation_id === null);
}

export async function fetchOrganizationMembers(): Promise<OrganizationDirectory> {
  const response = await apiClient.get('/enterprise/members');
  const answer = unwrapData<Record<string, unknown> | null>(response.data);
  if (answer === null || typeof answer !== 'object' || answer.success === false) return EMPTY;
  const created = answer.organization_created_at;
  return {
    members: Array.isArray(answer.members) ? answer.members.filter(isMember) : [],
    organizationCreatedAt: typeof created === 'string' && created !== '' ? created : null,
  };
}
