import type { Plugin } from 'vite';
import { applyEdits, topLevelFunctions, type Statement } from './sourceEdits.ts';

const REACT_MARKDOWN = /[\\/]node_modules[\\/]react-markdown[\\/]lib[\\/]index\.js$/;
const NO_OP_DEVLOP = /[\\/]node_modules[\\/]devlop[\\/]lib[\\/]default\.js$/;

// `const deprecations = [...]`, the table of props earlier versions took.
const isTable = (statement: Statement) =>
  statement.type === 'VariableDeclaration' &&
  statement.declarations.length === 1 &&
  statement.declarations[0].id.type === 'Identifier' &&
  statement.declarations[0].id.name === 'deprecations';

// `for (const deprecation of deprecations) { if (...) { unreachable(...) } }`: a loop that only reports.
function isReportLoop(statement: Statement): boolean {
  if (statement.type !== 'ForOfStatement' || statement.right.type !== 'Identifier' || statement.right.name !== 'deprecations') return false;
  const [check, ...rest] = statement.body.type === 'BlockStatement' ? statement.body.body : [statement.body];
  if (rest.length || check?.type !== 'IfStatement' || check.alternate) return false;
  const [report, ...more] = check.consequent.type === 'BlockStatement' ? check.consequent.body : [check.consequent];
  return (
    !more.length &&
    report?.type === 'ExpressionStatement' &&
    report.expression.type === 'CallExpression' &&
    report.expression.callee.type === 'Identifier' &&
    report.expression.callee.name === 'unreachable'
  );
}

/**
 * react-markdown checks each use for the props of its earlier versions, against a table of them,
 * and reports one through devlop's `unreachable`; the build resolves devlop to its production
 * half, where that does nothing, so the loop and the table are dead there. (The page's props are
 * typed by the current version.) The build only, and only while devlop resolves so; a module of
 * another shape is left as it is.
 */
export function deadMarkdownDeprecations(): Plugin {
  return {
    name: 'dead-markdown-deprecations',
    apply: 'build',
    async transform(code, id) {
      if (!REACT_MARKDOWN.test(id)) return null;
      const devlop = await this.resolve('devlop', id);
      if (!devlop || !NO_OP_DEVLOP.test(devlop.id)) return null;
      const { body } = this.parse(code);
      const table = body.find(isTable);
      const loop = topLevelFunctions(body).get('post')?.body?.body.find(isReportLoop);
      if (!table || !loop) return null;
      return { code: applyEdits(code, [table, loop].map(({ start, end }) => ({ at: start, to: end, text: '' }))), map: null };
    },
  };
}
