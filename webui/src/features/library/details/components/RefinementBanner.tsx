import { refinementStep } from '../../../ai/utils/refinementStep';
import { AlertDialog } from '../../../../shared/kit/AlertDialog';
import { Spinner } from '../../../../shared/kit/contentCardParts';
import type { ResultDialog } from '../stores/useRefinementRuns';

/** The progress of a running refinement: its step and percentage. */
export function RefinementBanner({ step, percent }: { step: string; percent: number }) {
  return (
    <div role="status" className="flex items-center gap-3 rounded-xl bg-[#FFF1F2] p-3 text-sm text-[#EF4444]">
      <Spinner size={18} className="text-[#FF6B6B]" />
      <p className="flex-1">{refinementStep(step)}</p>
      <span className="font-semibold">{percent}%</span>
    </div>
  );
}

export function RefinementResultDialog({ result, onClose }: { result: ResultDialog; onClose: () => void }) {
  return (
    <AlertDialog
      type={result.type}
      title={result.title}
      message={result.message}
      buttons={[{ label: 'OK', style: 'primary', onClick: onClose }]}
      onClose={onClose}
    />
  );
}
