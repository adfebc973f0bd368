import type { Plugin } from 'vite';

const SHARED = '\0feather-icon';
const ICON_MODULE = /[\\/]react-feather[\\/]dist[\\/]icons[\\/][^\\/]+\.js$/;

// The body of every icon module of react-feather 2, after its copies of Babel's object helpers.
const ICON_TEMPLATE = `import React, { forwardRef } from 'react';
import PropTypes from 'prop-types';
var NAME = forwardRef(function (_ref, ref) {
  var _ref$color = _ref.color,
      color = _ref$color === void 0 ? 'currentColor' : _ref$color,
      _ref$size = _ref.size,
      size = _ref$size === void 0 ? 24 : _ref$size,
      rest = _objectWithoutProperties(_ref, ["color", "size"]);

  return /*#__PURE__*/React.createElement("svg", _extends({
    ref: ref,
    xmlns: "http://www.w3.org/2000/svg",
    width: size,
    height: size,
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: color,
    strokeWidth: "2",
    strokeLinecap: "round",
    strokeLinejoin: "round"
  }, rest), CHILDREN);
});
NAME.propTypes = {
  color: PropTypes.string,
  size: PropTypes.oneOfType([PropTypes.string, PropTypes.number])
};
NAME.displayName = 'NAME';
export default NAME;`;

const iconShape = new RegExp(
  `^${ICON_TEMPLATE.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
    .replace('NAME', '(\\w+)')
    .replaceAll('NAME', '\\1')
    .replace('CHILDREN', '([\\s\\S]*)')}\\s*$`,
);

// What every icon draws around its own shapes, once: the same element and props as the module's.
const SHARED_SOURCE = `import { createElement, forwardRef } from 'react';
export function featherIcon(name, shapes) {
  const Icon = forwardRef(({ color = 'currentColor', size = 24, ...rest }, ref) =>
    createElement('svg', {
      ref, xmlns: 'http://www.w3.org/2000/svg', width: size, height: size, viewBox: '0 0 24 24',
      fill: 'none', stroke: color, strokeWidth: '2', strokeLinecap: 'round', strokeLinejoin: 'round', ...rest,
    }, ...shapes.map(([tag, props]) => createElement(tag, props))));
  Icon.displayName = name;
  return Icon;
}
`;

// One shape of an icon: an element with constant attributes and no children.
const SHAPE = /\/\*#__PURE__\*\/React\.createElement\(("\w+"), (\{[^{}()]*\})\)/g;

/**
 * Each react-feather icon module carries its own copy of Babel's object helpers, the same svg
 * wrapper and a propTypes table that production React never reads: about a kilobyte an icon.
 * Here an icon keeps only its shapes, as data, and shares one wrapper; a module of another shape
 * is left as it is.
 */
export function slimFeatherIcons(): Plugin {
  return {
    name: 'slim-feather-icons',
    resolveId: (id) => (id === SHARED ? id : null),
    load: (id) => (id === SHARED ? SHARED_SOURCE : null),
    transform(code, id) {
      if (!ICON_MODULE.test(id)) return null;
      const body = code.indexOf('import React');
      // Only Babel's helper declarations may go with the body's old form.
      const helpers = code.slice(0, body).split('\n').filter((line) => line.trim() !== '');
      if (body < 0 || !helpers.every((line) => line.startsWith('function _'))) return null;
      const match = iconShape.exec(code.slice(body));
      if (!match) return null;
      const [, name, elements] = match;
      const shapes = elements.replace(SHAPE, '[$1, $2]');
      if (shapes.includes('React')) return null;
      return {
        code: `import { featherIcon } from '${SHARED}';\nexport default /*#__PURE__*/ featherIcon('${name}', [${shapes}]);\n`,
        map: null,
      };
    },
  };
}
