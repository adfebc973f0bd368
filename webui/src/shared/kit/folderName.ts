/**
 * Whether `name` is one folder name on this computer: not empty, no separator, no NUL, no dot name
 * (".", "..", ".hidden": the shell's folder scope refuses those) and at most 255 bytes. An id that
 * becomes a folder is checked with this, so an id from outside can never name a path.
 */
export function isFolderName(name: string): boolean {
  return name !== '' && !name.startsWith('.') && !/[/\\\0]/.test(name) && new TextEncoder().encode(name).length <= 255;
}
