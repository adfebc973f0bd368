export function GoogleDriveIcon() {
  return (
    <svg width={20} height={20} viewBox="0 0 24 24" aria-hidden="true">
      <path fill="#4285F4" d="M7.7 3h8.6l7.2 12.4-4.3 7.4L12 10.4 7.7 3z" />
      <path fill="#34A853" d="M.5 15.4 4.8 22.8h14.4l-4.3-7.4H.5z" />
      <path fill="#FBBC05" d="M7.7 3 .5 15.4l4.3 7.4L12 10.4 7.7 3z" />
    </svg>
  );
}
