import type { Plugin } from 'vite';

const RENDERER = /[\\/]node_modules[\\/](hast-util-to-jsx-runtime|vfile)[\\/]/;
const STUBS: Record<string, string> = {
  'style-to-object': "export default function styleToObject() {\n  throw new Error('style text is not parsed here');\n}\n",
  'vfile-message': 'export class VFileMessage extends Error {}\n',
};

/**
 * The markdown renderer parses a style given as text, and reports MDX nodes (and, unless told to
 * ignore them, invalid styles) as file messages. The page's markdown makes neither: its table
 * alignment reaches the renderer as an object (a test holds the properties the stack sets), MDX
 * is not parsed, and invalid styles are ignored; nothing else of the stack reports on the virtual
 * file. So the renderer and the file go without the CSS parser and the message class: a style
 * text would be dropped as invalid, a report is a plain error. The build only.
 */
export function plainMarkdownRenderer(): Plugin {
  return {
    name: 'plain-markdown-renderer',
    apply: 'build',
    enforce: 'pre',
    resolveId(source, importer) {
      return source in STUBS && importer && RENDERER.test(importer) ? `\0plain-markdown:${source}` : null;
    },
    load(id) {
      return id.startsWith('\0plain-markdown:') ? STUBS[id.slice('\0plain-markdown:'.length)] : null;
    },
  };
}
