// Marks of the storage places that the icon library does not have.
export function GoogleDriveIcon() {
  return (
    <svg width={20} height={20} viewBox="0 0 24 24" aria-hidden="true">
      <path fill="#4285F4" d="M8.2 3h7.6l6.7 11.6h-7.6z" />
      <path fill="#34A853" d="M8.2 3 1.5 14.6l3.8 6.6 6.7-11.6z" />
      <path fill="#FBBC05" d="M5.3 21.2h13.4l3.8-6.6H9.1z" />
    </svg>
  );
}

export function S3Icon() {
  return (
    <svg width={20} height={20} viewBox="0 0 24 24" fill="none" stroke="#FF9900" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M18 10h-1.26A8 8 0 1 0 9 20h9a5 5 0 0 0 0-10z" />
    </svg>
  );
}
