import type { Plugin } from 'vite';

const AXIOS = /[\\/]node_modules[\\/]axios[\\/]/;
const FETCH_ADAPTER = /[\\/]lib[\\/]adapters[\\/]fetch\.js$/;
const INSTANCE = /[\\/]lib[\\/]axios\.js$/;
const INDEX = /[\\/]axios[\\/]index\.js$/;

const STATICS_FROM = 'const axios = createInstance(defaults);\n';
const STATICS_TO = 'axios.default = axios;\n';
const EXPORTS = 'export {\n  axios as default,';

// What the page takes from axios besides the default instance and its create(). Another name
// imported from 'axios' fails the build as a missing export; another static read off the default
// instance fails lint.
const KEPT = ['isAxiosError'];

/**
 * What of axios the page uses, for the build. The web view has XMLHttpRequest, which axios's
 * default adapter order takes first, so its fetch adapter (and the stream helpers behind it) is
 * never chosen: to the adapter table it reads as one this environment does not support. The
 * default instance keeps the statics in KEPT, so the status-code table, cancel tokens and the
 * like go. A package of another shape is left as it is.
 */
export function pageAxios(): Plugin {
  return {
    name: 'page-axios',
    apply: 'build',
    load(id) {
      if (!AXIOS.test(id) || !FETCH_ADAPTER.test(id)) return null;
      return 'export const getFetch = () => false;\nexport const isFetchAdapter = () => false;\nexport default false;\n';
    },
    transform(code, id) {
      if (!AXIOS.test(id)) return null;
      if (INSTANCE.test(id)) {
        const from = code.indexOf(STATICS_FROM);
        const to = code.indexOf(STATICS_TO);
        if (from < 0 || to < from) return null;
        const kept = KEPT.map((name) => `axios.${name} = ${name};\n`).join('');
        return { code: code.slice(0, from + STATICS_FROM.length) + kept + code.slice(to), map: null };
      }
      if (INDEX.test(id) && code.includes(EXPORTS)) {
        return {
          code: `import axios from './lib/axios.js';\nconst { ${KEPT.join(', ')} } = axios;\nexport { axios as default, ${KEPT.join(', ')} };\n`,
          map: null,
        };
      }
      return null;
    },
  };
}
