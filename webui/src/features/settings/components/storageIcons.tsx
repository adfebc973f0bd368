// Marks of the storage places that the icon library does not have.
export function S3Icon() {
  return (
    <svg width={20} height={20} viewBox="0 0 24 24" fill="none" stroke="#FF9900" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M18 10h-1.26A8 8 0 1 0 9 20h9a5 5 0 0 0 0-10z" />
    </svg>
  );
}
