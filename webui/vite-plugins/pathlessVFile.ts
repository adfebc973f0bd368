import type { Plugin } from 'vite';

const VFILE = /[\\/]node_modules[\\/]vfile[\\/]lib[\\/]/;
// The file the markdown renderer makes is never given a path, so these only ever throw.
const UNHANDLED = "() => {\n  throw new Error('file paths are not handled here');\n}";
const STUBS: Record<string, string> = {
  'minpath.browser.js': `const unhandled = ${UNHANDLED};\nexport const minpath = { basename: unhandled, dirname: unhandled, extname: unhandled, join: unhandled, sep: '/' };\n`,
  'minurl.browser.js': `export { isUrl } from './minurl.shared.js';\nexport const urlToPath = ${UNHANDLED};\n`,
};

/**
 * The markdown renderer turns each text into a virtual file made without a path; such a file's
 * path parts read as undefined without any path code. So its browser path and file-URL helpers
 * (a port of the path module's POSIX half) are left out; giving a file a path would throw. The
 * build only.
 */
export function pathlessVFile(): Plugin {
  return {
    name: 'pathless-vfile',
    apply: 'build',
    load(id) {
      if (!VFILE.test(id)) return null;
      return STUBS[id.split(/[\\/]/).pop()!] ?? null;
    },
  };
}
