import type { Plugin } from 'vite';

const PROPERTY_INFORMATION = /[\\/]node_modules[\\/]property-information[\\/]index\.js$/;
const SVG_SCHEMA = "export const svg = merge([aria, svgBase, xlink, xmlns, xml], 'svg')";
const SVG_IMPORT = "import {svg as svgBase} from './lib/svg.js'";

/**
 * The markdown renderer switches to the SVG attribute table inside an <svg> element, and the
 * page's markdown never holds one: raw HTML in it is shown as text, and nothing else makes
 * SVG. So the SVG half of the table is left out; the schema keeps its name, space and the
 * attributes SVG shares with HTML (aria, xlink, xml). A package of another shape is left as
 * it is. The build only.
 */
export function htmlOnlyMarkdown(): Plugin {
  return {
    name: 'html-only-markdown',
    apply: 'build',
    transform(code, id) {
      if (!PROPERTY_INFORMATION.test(id) || !code.includes(SVG_SCHEMA) || !code.includes(SVG_IMPORT)) return null;
      return {
        code: code.replace(SVG_IMPORT, '').replace(SVG_SCHEMA, "export const svg = merge([aria, xlink, xmlns, xml], 'svg')"),
        map: null,
      };
    },
  };
}
