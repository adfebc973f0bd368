import type { Plugin } from 'vite';
import { applyEdits, topLevelFunctions } from './sourceEdits.ts';

const RENDERER = /[\\/]node_modules[\\/](hast-util-to-jsx-runtime|vfile)[\\/]/;
const RENDERER_MODULE = /[\\/]node_modules[\\/]hast-util-to-jsx-runtime[\\/]lib[\\/]index\.js$/;
const STUBS: Record<string, string> = {
  'style-to-object': "export default function styleToObject() {\n  throw new Error('style text is not parsed here');\n}\n",
  'vfile-message': 'export class VFileMessage extends Error {}\n',
};
// The renderer's handlers of what the page never hands it, and the message each throws instead.
const UNREACHED: Record<string, string> = {
  mdxExpression: 'MDX is not rendered here',
  mdxEsm: 'MDX is not rendered here',
  mdxJsxElement: 'MDX is not rendered here',
  crashEstree: 'MDX is not rendered here',
  developmentCreate: 'elements are made in production mode here',
};

/**
 * The markdown renderer parses a style given as text, and reports MDX nodes (and, unless told to
 * ignore them, invalid styles) as file messages. The page's markdown makes neither: its table
 * alignment reaches the renderer as an object (a test holds the properties the stack sets), MDX
 * is not parsed, and invalid styles are ignored; nothing else of the stack reports on the virtual
 * file. So the renderer and the file go without the CSS parser and the message class: a style
 * text would be dropped as invalid, a report is a plain error. For the same reason the renderer's
 * MDX handlers go, and its development mode (source positions for React's development build),
 * which react-markdown never asks for: each throws. A renderer of another shape keeps them. The
 * build only.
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
    transform(code, id) {
      if (!RENDERER_MODULE.test(id)) return null;
      const functions = topLevelFunctions(this.parse(code).body);
      const edits = Object.entries(UNREACHED).flatMap(([name, message]) => {
        const body = functions.get(name)?.body;
        return body ? [{ at: body.start, to: body.end, text: `{\n  throw new Error(${JSON.stringify(message)});\n}` }] : [];
      });
      // All of them or none: a renderer that lacks one is of another shape.
      return edits.length === Object.keys(UNREACHED).length ? { code: applyEdits(code, edits), map: null } : null;
    },
  };
}
