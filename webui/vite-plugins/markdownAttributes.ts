import type { Plugin } from 'vite';

const PROPERTY_INFORMATION = /[\\/]node_modules[\\/]property-information[\\/]index\.js$/;
const HTML_SCHEMA = "export const html = merge([aria, htmlBase, xlink, xmlns, xml], 'html')";
const SVG_SCHEMA = "export const svg = merge([aria, svgBase, xlink, xmlns, xml], 'svg')";

/**
 * Every property the markdown stack sets on the elements it makes (links, images, code, task
 * lists, tables, footnotes); data-* ones are read without the tables.
 */
export const MARKDOWN_PROPERTIES = [
  'align',
  'alt',
  'ariaDescribedBy',
  'ariaLabel',
  'checked',
  'className',
  'disabled',
  'href',
  'id',
  'src',
  'start',
  'title',
  'type',
];

type Info = { property: string; attribute: string; space?: string };
type Schema = { property: Record<string, Info>; normal: Record<string, string> };

// The library's own entries for the kept properties, as source: the same info (its flags are own
// properties), under the same names, so a lookup of any of them answers as the whole table would.
async function keptSchema(name: 'html' | 'svg'): Promise<string> {
  const full = ((await import('property-information')) as unknown as Record<'html' | 'svg', Schema>)[name];
  // One the table lacks is looked up as unknown either way.
  const entries = MARKDOWN_PROPERTIES.filter((property) => full.property[property]).map((property) => {
    const { attribute, space, property: _, ...flags } = full.property[property];
    const args = [property, attribute, undefined, space].map((value) => JSON.stringify(value) ?? 'undefined').join(', ');
    const made = `new DefinedInfo(${args})`;
    return `${JSON.stringify(property)}: ${Object.keys(flags).length ? `Object.assign(${made}, ${JSON.stringify(flags)})` : made}`;
  });
  const normal = Object.fromEntries(Object.entries(full.normal).filter(([, property]) => MARKDOWN_PROPERTIES.includes(property)));
  return `export const ${name} = new Schema({ ${entries.join(', ')} }, ${JSON.stringify(normal)}, '${name}')`;
}

/**
 * The markdown renderer looks each element property up in an attribute table of all HTML (and
 * inside an <svg>, all SVG): some ten kilobytes, for the dozen properties markdown makes. The
 * tables keep those; markup in the page's markdown is shown as text, so nothing else reaches
 * them. A package of another shape is left as it is. The build only.
 */
export function markdownAttributes(): Plugin {
  return {
    name: 'markdown-attributes',
    apply: 'build',
    async transform(code, id) {
      if (!PROPERTY_INFORMATION.test(id) || !code.includes(HTML_SCHEMA) || !code.includes(SVG_SCHEMA)) return null;
      const kept = code
        .replace(HTML_SCHEMA, await keptSchema('html'))
        .replace(SVG_SCHEMA, await keptSchema('svg'));
      return {
        code: `import {DefinedInfo} from './lib/util/defined-info.js'\nimport {Schema} from './lib/util/schema.js'\n${kept}`,
        map: null,
      };
    },
  };
}
