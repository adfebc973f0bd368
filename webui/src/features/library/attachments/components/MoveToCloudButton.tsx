import { useRef, useState } from 'react';
import { ChevronRight, UploadCloud, X } from 'react-feather';
import type { RecordingRecord } from '../../records/records';
import { AlertDialog } from '../../../../shared/kit/AlertDialog';
import { ModalSheet } from '../../../../shared/kit/ModalSheet';
import { Spinner } from '../../../../shared/kit/contentCardParts';
import type { MoveTarget } from '../utils/moveTargets';
import { connectedMoveTargets, moveRecordingToCloud, type MoveResult } from '../utils/moveToCloud';

export interface MoveToCloudButtonProps {
  recording: RecordingRecord;
  /**
   * Whether the button shows (default true). A move under way and its result stay when it no
   * longer does: the recording, read again while it moves, is already on the drive.
   */
  offered?: boolean;
  /** Called once the user has acknowledged a successful move. */
  onMoved: () => void;
}

/**
 * Moves a recording kept on this computer to a connected drive or the organisation's storage. A
 * recording still waiting to sync is left to the queue: moving it would delete the files its
 * entry still points at.
 */
export function MoveToCloudButton({ recording, offered = true, onMoved }: MoveToCloudButtonProps) {
  const [checking, setChecking] = useState(false);
  const [moving, setMoving] = useState(false);
  const [targets, setTargets] = useState<MoveTarget[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [noStorageMessage, setNoStorageMessage] = useState<string | null>(null);
  const [moveResult, setMoveResult] = useState<MoveResult | null>(null);
  // A second press before the state re-renders must not start a second check.
  const busy = useRef(false);

  const moveTo = async (target: MoveTarget) => {
    setPickerOpen(false);
    setMoving(true);
    busy.current = true;
    try {
      setMoveResult(await moveRecordingToCloud(recording, target));
    } finally {
      setMoving(false);
      busy.current = false;
    }
  };

  const press = async () => {
    if (busy.current) return;
    busy.current = true;
    setChecking(true);
    try {
      const found = await connectedMoveTargets();
      if (found.noStorageMessage) setNoStorageMessage(found.noStorageMessage);
      else if (found.targets.length === 1) await moveTo(found.targets[0]);
      else {
        setTargets(found.targets);
        setPickerOpen(true);
      }
    } finally {
      setChecking(false);
      busy.current = false;
    }
  };

  const closeResult = (acknowledged: boolean) => {
    const succeeded = moveResult?.type === 'success';
    setMoveResult(null);
    if (acknowledged && succeeded) onMoved();
  };

  const shown = offered && recording.pending_sync !== true;

  return (
    <>
      {shown && (
        <button
          type="button"
          onClick={() => void press()}
          disabled={checking || moving}
          className="flex w-full items-center justify-center gap-2 rounded-2xl border-2 border-app-primary bg-white px-4 py-3 font-semibold text-app-primary hover:bg-app-hover disabled:opacity-70"
        >
          {moving || checking ? <Spinner size={18} /> : <UploadCloud size={18} aria-hidden="true" />}
          {moving ? 'Moving to Cloud...' : checking ? 'Checking storage...' : 'Move to Cloud'}
        </button>
      )}
      {pickerOpen && (
        <ModalSheet labelledBy="move-to-cloud-title" onClose={() => setPickerOpen(false)} className="p-5">
          <div className="mb-2 flex items-center">
            <h2 id="move-to-cloud-title" className="flex-1 text-lg font-bold text-app-text">
              Move to Cloud
            </h2>
            <button type="button" aria-label="Close" onClick={() => setPickerOpen(false)} className="rounded-lg p-1.5 hover:bg-app-hover">
              <X size={18} />
            </button>
          </div>
          <p className="mb-4 text-sm text-app-text-secondary">
            Select a cloud storage to move this recording to. The local copy will be removed after upload.
          </p>
          <div className="flex flex-col gap-2">
            {targets.map((target) => (
              <button
                key={target.id}
                type="button"
                onClick={() => void moveTo(target)}
                className="flex items-center justify-between rounded-xl border border-app-border px-4 py-3 text-left font-medium text-app-text hover:bg-app-hover"
              >
                {target.name}
                <ChevronRight size={18} aria-hidden="true" />
              </button>
            ))}
          </div>
        </ModalSheet>
      )}
      {noStorageMessage !== null && (
        <AlertDialog
          type="info"
          title="No Cloud Storage Connected"
          message={noStorageMessage}
          buttons={[{ label: 'OK', style: 'primary', onClick: () => setNoStorageMessage(null) }]}
          onClose={() => setNoStorageMessage(null)}
        />
      )}
      {moveResult !== null && (
        <AlertDialog
          type={moveResult.type}
          title={moveResult.title}
          message={moveResult.message}
          buttons={[{ label: 'OK', style: moveResult.type === 'success' ? 'success' : 'primary', onClick: () => closeResult(true) }]}
          onClose={() => closeResult(false)}
        />
      )}
    </>
  );
}
