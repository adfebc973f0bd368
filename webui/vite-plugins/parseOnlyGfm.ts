import type { Plugin } from 'vite';

const REMARK_GFM = /[\\/]node_modules[\\/]remark-gfm[\\/]lib[\\/]index\.js$/;
const IMPORT = "import {gfmFromMarkdown, gfmToMarkdown} from 'mdast-util-gfm'";
const SERIALISE = 'toMarkdownExtensions.push(gfmToMarkdown(settings))';

/**
 * remark-gfm also registers how to write GFM back out as markdown, for remark-stringify; the
 * page only ever renders markdown, so that half (the whole markdown serialiser behind it) is
 * left out. A remark-gfm of another shape is left as it is.
 */
export function parseOnlyGfm(): Plugin {
  return {
    name: 'parse-only-gfm',
    transform(code, id) {
      if (!REMARK_GFM.test(id) || !code.includes(IMPORT) || !code.includes(SERIALISE)) return null;
      return {
        code: code.replace(IMPORT, "import {gfmFromMarkdown} from 'mdast-util-gfm'").replace(SERIALISE, ''),
        map: null,
      };
    },
  };
}
