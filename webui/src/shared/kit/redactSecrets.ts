// The shell's console forwarding redacts by the same table (framework/console_log.cpp).
import shapes from '../../../../framework/secret_shapes.json';

const REDACTED = '[redacted]';

const RULES: [RegExp, string][] = [
  ...shapes.fieldNames.map((name): [RegExp, string] => [
    new RegExp(`(${shapes.fieldBefore}${name.pattern}${shapes.fieldAfter})${shapes.fieldValue}`, `${name.flags}g`),
    `$1${REDACTED}`,
  ]),
  ...shapes.shapes.map((shape): [RegExp, string] => [new RegExp(shape.pattern, `${shape.flags}g`), shape.replacement]),
];

const SECRET_NAMES = shapes.fieldNames.map((name) => new RegExp(`^(?:${name.pattern})$`, name.flags));

/** The text with every secret it carries replaced by "[redacted]". */
export function redactSecrets(text: string): string {
  return RULES.reduce((out, [pattern, replacement]) => out.replace(pattern, replacement), text);
}

/** A field or key named for a secret (token, accessToken, x-api-key, otp_code, ...). */
export function isSecretName(name: string): boolean {
  return SECRET_NAMES.some((pattern) => pattern.test(name));
}
