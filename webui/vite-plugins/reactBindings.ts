import { createRequire } from 'node:module';
import type { Plugin } from 'vite';

const FACADES: Record<string, string> = {
  react: '\0react-bindings',
  'react/jsx-runtime': '\0react-jsx-bindings',
};

/**
 * React ships as CommonJS, so every chunk that uses it gets its own interop copy of the module
 * object, and every JSX element and hook call reads a property off it (`(0, r.jsx)(...)`): some
 * thirteen hundred elements a build. The page's own code imports React through an ES module
 * that hands out the same functions as plain bindings, which the minifier shortens like any
 * other; libraries keep importing React itself. The build only: tests load React as it is.
 */
export function reactBindings(): Plugin {
  const require = createRequire(import.meta.url);
  const facade = (source: string) => {
    const names = Object.keys(require(source) as object).filter((name) => /^[A-Za-z_$][\w$]*$/.test(name));
    return `import * as all from '${source}';\nexport const { ${names.join(', ')} } = all;\nexport default all;\n`;
  };
  return {
    name: 'react-bindings',
    apply: 'build',
    enforce: 'pre',
    resolveId(source, importer) {
      const id = FACADES[source];
      if (!id || !importer || importer.startsWith('\0react') || importer.includes('/node_modules/')) return null;
      return id;
    },
    load(id) {
      const source = Object.keys(FACADES).find((name) => FACADES[name] === id);
      return source ? facade(source) : null;
    },
  };
}
