import type { Plugin } from 'vite';

const FETCH_ADAPTER = /[\\/]node_modules[\\/]axios[\\/]lib[\\/]adapters[\\/]fetch\.js$/;

/**
 * The web view has XMLHttpRequest, which axios's default adapter order takes first, so its fetch
 * adapter (and the stream helpers behind it) is never chosen. It is left out of the build: to the
 * adapter table it reads as an adapter this environment does not support. The build only.
 */
export function xhrOnlyAxios(): Plugin {
  return {
    name: 'xhr-only-axios',
    apply: 'build',
    load(id) {
      if (!FETCH_ADAPTER.test(id)) return null;
      return 'export const getFetch = () => false;\nexport const isFetchAdapter = () => false;\nexport default false;\n';
    },
  };
}
