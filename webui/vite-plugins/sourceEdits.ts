import type { Rolldown } from 'vite';

/** A top-level statement of a module, as the bundler parses it. */
export type Statement = ReturnType<Rolldown.PluginContext['parse']>['body'][number];

/** Text put in at `at`, over what stood up to `to` (nothing when `to` is left out). */
export interface SourceEdit {
  at: number;
  to?: number;
  text: string;
}

/** The code with every edit made; edits must not overlap. */
export function applyEdits(code: string, edits: readonly SourceEdit[]): string {
  // From the end, so each edit's offsets still hold.
  let out = code;
  for (const { at, to = at, text } of [...edits].sort((a, b) => b.at - a.at)) out = out.slice(0, at) + text + out.slice(to);
  return out;
}

type FunctionDeclaration = Extract<Statement, { generator: boolean }>;

/** The module's top-level function declarations, by name. */
export function topLevelFunctions(body: readonly Statement[]): Map<string, FunctionDeclaration> {
  const found = new Map<string, FunctionDeclaration>();
  for (const statement of body) {
    if (statement.type === 'FunctionDeclaration' && statement.id) found.set(statement.id.name, statement);
  }
  return found;
}
