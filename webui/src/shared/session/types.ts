import * as v from 'valibot';
import { field, folderId } from './utils/readAnswer';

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

const text = field(v.nullable(v.string()));
const flag = field(v.nullable(v.boolean()));

// The id names the folder of the user's recordings on this computer.
const userEntries = {
  id: field(folderId),
  name: text,
  email: text,
  profile_pic_url: text,
  tandc: flag,
  tandc_ts: field(v.nullable(v.union([v.string(), v.number()]))),
  effective_plan: text,
  role: text,
  is_admin: flag,
  is_enterprise_admin: flag,
};

// Keys that read as missing are left out, so merging the fields into a kept user keeps its own.
const present = <T extends object>(fields: T) =>
  Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined)) as Partial<T>;

/** The user's fields as an answer holds them: a named field of the wrong kind is left out. */
export const userFieldsSchema = v.pipe(v.looseObject(userEntries), v.transform(present));

/** A signed-in user: without an id there is no one to sign in. */
export const userSchema = v.pipe(v.looseObject({ ...userEntries, id: folderId }), v.transform((user) => ({ ...present(user), id: user.id })));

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
