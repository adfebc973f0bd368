import { useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { fetchOrganizationMembers } from '../api/fetchOrganizationMembers';
import { actionItemKeys } from '../api/keys';
import { sortMembers } from '../utils/members';

/** Whose items an administrator looks at: the directory's first member until another is chosen. */
export function useMemberChoice() {
  const isAdmin = useAuthStore((state) => state.user?.is_enterprise_admin === true);
  const directory = useQuery({ queryKey: actionItemKeys.directory, queryFn: fetchOrganizationMembers, enabled: isAdmin });
  const members = useMemo(() => (isAdmin ? sortMembers(directory.data?.members ?? []) : []), [isAdmin, directory.data]);
  const organizationCreatedAt = isAdmin ? (directory.data?.organizationCreatedAt ?? null) : null;
  const [chosen, setChosen] = useState<string | null>(null);
  const selectedUserId = chosen ?? (members.length > 0 ? String(members[0].id) : null);
  return { isAdmin, members, organizationCreatedAt, selectedUserId, choose: setChosen };
}
