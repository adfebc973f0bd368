// The lint's import rule: every relative import is judged by tools/layers.js.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { importProblem, targetOf } from './layers.js';

const srcDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');

export const oneWay = {
  meta: { type: 'problem', schema: [], docs: { description: 'imports point down the layers and cross features only through seams' } },
  create(context) {
    const file = context.filename;
    const fromRel = path.relative(srcDir, file).split(path.sep).join('/');
    if (fromRel.startsWith('..')) return {};
    const check = (node) => {
      const source = node.source;
      if (!source || source.type !== 'Literal' || typeof source.value !== 'string') return;
      const toRel = targetOf(srcDir, file, source.value);
      const problem = toRel && importProblem(fromRel, toRel);
      if (problem) context.report({ node: source, message: `${problem}: ${source.value}` });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
      // typeof import('…')
      TSImportType: (node) => check({ source: node.source ?? node.argument?.literal }),
    };
  },
};

export default { rules: { 'one-way': oneWay } };
