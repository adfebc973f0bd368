import type { Plugin } from 'vite';

const POLYFILL = /[\\/]node_modules[\\/]@ungap[\\/]structured-clone[\\/]esm[\\/]index\.js$/;

/**
 * The markdown stack clones its trees through a structuredClone polyfill that hands calls
 * without the polyfill's own options (json, lossy) to the native one when there is one. The web
 * view has it and the stack passes no options, so only that path is kept. The build only.
 */
export function nativeStructuredClone(): Plugin {
  return {
    name: 'native-structured-clone',
    apply: 'build',
    load(id) {
      if (!POLYFILL.test(id)) return null;
      return 'export default (value) => structuredClone(value);\n';
    },
  };
}
