import { forwardRef, type InputHTMLAttributes, type ReactNode } from 'react';

/** What a field carries while an error is about it: marked invalid, with the error's text as its description. */
export function fieldErrorProps(error: string | null, errorId: string) {
  return { 'aria-invalid': error !== null, 'aria-describedby': error !== null ? errorId : undefined };
}

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'id' | 'aria-invalid' | 'aria-describedby'> {
  id: string;
  /** The visible label; a field without one is named by its `aria-label`. */
  label?: ReactNode;
  labelClassName?: string;
  /** What is wrong with the value, or null. */
  error: string | null;
  errorClassName?: string;
  /**
   * The id of the text where the form shows one error for several fields; the field then only
   * points at it. Without it the field shows its error under itself.
   */
  formErrorId?: string;
  /** Stands beside the input, in one row with it (an Add button). */
  beside?: ReactNode;
}

/**
 * A labelled text field and its error. The error is read out as it shows, and while it stands
 * the field is invalid and names it as its description, so moving back to the field says it again.
 */
export const TextField = forwardRef<HTMLInputElement, TextFieldProps>(function TextField(
  { id, label, labelClassName, error, errorClassName, formErrorId, beside, ...inputProps },
  ref,
) {
  const errorId = formErrorId ?? `${id}-error`;
  const input = <input ref={ref} id={id} {...inputProps} {...fieldErrorProps(error, errorId)} />;
  return (
    <>
      {label !== undefined && (
        <label htmlFor={id} className={labelClassName}>
          {label}
        </label>
      )}
      {beside === undefined ? (
        input
      ) : (
        <div className="flex gap-2">
          {input}
          {beside}
        </div>
      )}
      {error !== null && formErrorId === undefined && (
        <p id={errorId} role="alert" className={errorClassName}>
          {error}
        </p>
      )}
    </>
  );
});
