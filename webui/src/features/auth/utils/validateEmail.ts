export type EmailCheck = { valid: true } | { valid: false; message: string };

const SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function validateEmail(input: string): EmailCheck {
  const email = input.trim();
  if (email === '') return { valid: false, message: 'Please enter email' };
  const at = email.indexOf('@');
  if (at < 0) return { valid: false, message: "Email is missing '@' symbol" };
  const next = email.indexOf('@', at + 1);
  const domain = email.slice(at + 1, next < 0 ? undefined : next);
  if (domain === '' || !domain.includes('.')) {
    return { valid: false, message: 'Email is missing domain extension (e.g. .com)' };
  }
  if (!SHAPE.test(email)) return { valid: false, message: 'Invalid email format' };
  return { valid: true };
}

/** Whole minutes, a colon and two-digit seconds: 60 reads "1:00", 5 reads "0:05". */
export function formatCountdown(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
