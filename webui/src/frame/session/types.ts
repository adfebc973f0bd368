/** The signed-in user as the service sends it; fields the frame reads are named, the rest pass through. */
export interface User {
  id: string | number;
  name?: string | null;
  email?: string | null;
  profile_pic_url?: string | null;
  /** false: the terms still wait for acceptance. */
  tandc?: boolean | null;
  tandc_ts?: string | number | null;
  effective_plan?: string | null;
  role?: string | null;
  is_admin?: boolean | null;
  is_enterprise_admin?: boolean | null;
  [field: string]: unknown;
}

export function isOrganizationMember(user: User | null | undefined): boolean {
  return typeof user?.effective_plan === 'string' && user.effective_plan.toLowerCase() === 'enterprise';
}

export function isOrganizationAdmin(user: User | null | undefined): boolean {
  if (!user || !isOrganizationMember(user)) return false;
  const role = typeof user.role === 'string' ? user.role.toLowerCase() : '';
  return (
    role === 'enterprise_admin' || role === 'enterprise_admin_comp' || user.is_admin === true || user.is_enterprise_admin === true
  );
}
