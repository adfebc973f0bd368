import { Trash2 } from 'react-feather';

export function DeleteRecordingButton({ onPress }: { onPress: () => void }) {
  return (
    <button
      type="button"
      onClick={onPress}
      className="flex w-full items-center justify-center gap-2 rounded-2xl border border-[#FECACA] bg-[#FEF2F2] px-4 py-3 font-semibold text-[#EF4444] hover:bg-[#FEE2E2]"
    >
      <Trash2 size={18} aria-hidden="true" />
      Delete Recording
    </button>
  );
}
