import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Cloud, Info, Loader, Paperclip, Plus, Save, Smartphone, X } from 'react-feather';
import { MAX_RECORDING_NAME_LENGTH } from '../../../library/records/records';
import type { SessionAttachment } from '../../../take/recording/stores/useRecordingStore';
import { AlertDialog } from '../../../../shared/kit/AlertDialog';
import { ModalCard } from '../../../../shared/kit/ModalCard';
import { policyRequiresCloud, policyStorageLabel } from '../../saving/resolveSaveDestination';
import type { SaveDestination } from '../../saving/saveDestination';
import { providerLabel, useStorageChoice, type DriveProvider } from '../hooks/useStorageChoice';
import { addCustomTag, isTagSelected, tagChips, toggleTag } from '../utils/tags';
import { ConnectionFailedNotice } from './ConnectionFailedNotice';
import { DiscardRecordingDialog } from './DiscardRecordingDialog';
import { DialogActions } from '../../../../shared/kit/DialogActions';
import { GoogleDriveIcon } from '../../../../shared/kit/icons';
import { TextField } from '../../../../shared/kit/TextField';
import { PreviewPlayer } from './PreviewPlayer';

export interface SaveRecordingDialogProps {
  defaultName: string;
  previewUrl?: string | null;
  /** The recording's length, which the preview shows before its audio is opened. */
  previewSeconds?: number;
  saving: boolean;
  error?: string | null;
  canAttachFiles?: boolean;
  attachments?: SessionAttachment[];
  onAddAttachment?: () => void;
  onRemoveAttachment?: (id: string) => void;
  onDiscard: () => void;
  onSave: (name: string, tags: string[], destination: SaveDestination) => void;
  /** The name and tags as the user changes them, before any save. */
  onDraftChange?: (name: string, tags: string[]) => void;
}

function Spinner({ size = 16 }: { size?: number }) {
  return <Loader size={size} className="animate-spin" aria-hidden="true" />;
}

function StorageOption({
  label,
  icon,
  selected,
  dashed,
  connecting,
  onClick,
}: {
  label: string;
  icon: ReactNode;
  selected: boolean;
  dashed: boolean;
  connecting: boolean;
  onClick: () => void;
}) {
  const tone = selected
    ? 'border-green-600 bg-green-50 text-green-700 font-bold'
    : dashed
      ? 'border-dashed border-app-border text-gray-400'
      : 'border-app-border text-app-text';
  return (
    <button
      type="button"
      aria-pressed={selected}
      // Busy, not disabled: the keyboard stays on the option through the connect and its notices.
      aria-disabled={connecting}
      onClick={connecting ? undefined : onClick}
      className={`flex flex-1 flex-col items-center gap-1 rounded-xl border-2 px-2 py-3 text-sm aria-disabled:cursor-wait ${tone}`}
    >
      {connecting ? (
        <>
          <Spinner />
          <span>Connecting…</span>
        </>
      ) : (
        <>
          {icon}
          <span>{label}</span>
        </>
      )}
    </button>
  );
}

/** Names a finished recording and says where it goes; the saving itself is the owner's. */
export function SaveRecordingDialog({
  defaultName,
  previewUrl,
  previewSeconds = 0,
  saving,
  error,
  canAttachFiles = false,
  attachments = [],
  onAddAttachment,
  onRemoveAttachment,
  onDiscard,
  onSave,
  onDraftChange,
}: SaveRecordingDialogProps) {
  const [name, setName] = useState(defaultName);
  const [nameError, setNameError] = useState<string | null>(null);
  const [tags, setTags] = useState<string[]>([]);
  const [customTag, setCustomTag] = useState('');
  const [duplicateTag, setDuplicateTag] = useState<string | null>(null);
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const storage = useStorageChoice();
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    onDraftChange?.(name, tags);
  }, [name, tags, onDraftChange]);
  const stacked = confirmDiscard || duplicateTag !== null || storage.notConnected !== null || storage.connectFailed !== null;

  const addTag = () => {
    const result = addCustomTag(tags, customTag);
    if (result.kind === 'empty') return;
    if (result.kind === 'duplicate') setDuplicateTag(result.tag);
    else setTags(result.tags);
    setCustomTag('');
  };
  const onTagKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    addTag();
  };
  const save = () => {
    const trimmed = name.trim();
    if (trimmed === '') {
      setNameError('Recording Name is required');
      // To the field the error is about, which names the error as its description.
      nameField.current?.focus();
      return;
    }
    onSave(trimmed, tags, storage.destination);
  };

  const cloudRequired = policyRequiresCloud(storage.policy);
  const option = (destination: DriveProvider) => ({
    selected: storage.destination === destination,
    dashed: !storage.connected[destination],
    connecting: storage.connecting === destination,
    onClick: () => storage.choose(destination),
  });

  return (
    <>
      <ModalCard
        labelledBy="save-recording-title"
        initialFocus={nameField}
        active={!stacked}
        layerClassName="z-40 items-center px-4"
        className="flex max-h-[88vh] w-full max-w-[480px] flex-col rounded-3xl bg-app-card shadow-2xl md:max-w-[760px]"
      >
        <h2 id="save-recording-title" className="px-6 pt-6 pb-3 text-xl font-bold text-app-text">
          Save Recording
        </h2>
        <div className="flex-1 overflow-y-auto px-6 pb-2">
          {saving && (
            <div role="status" className="mb-4 flex items-center gap-2 rounded-xl bg-green-50 px-4 py-3 text-sm font-medium text-green-700">
              <Spinner />
              Saving recording...
            </div>
          )}

          {/* Two columns where the window is wide enough, so that the storage choice and the
              buttons stay in view at the default window size without scrolling. */}
          <div className="md:grid md:grid-cols-2 md:gap-x-6">
            <div>
              <TextField
                id="save-recording-name"
                ref={nameField}
                label={
                  <>
                    Recording Name<span className="text-app-primary-dark" aria-hidden="true"> *</span>
                  </>
                }
                labelClassName="mb-1 block text-sm font-semibold text-app-text"
                error={nameError}
                errorClassName="mt-1 text-xs text-app-primary-dark"
                type="text"
                required
                maxLength={MAX_RECORDING_NAME_LENGTH}
                placeholder="e.g., Weekly Team Standup"
                value={name}
                onChange={(event) => {
                  setName(event.target.value);
                  if (event.target.value.trim() !== '') setNameError(null);
                }}
                className={`w-full rounded-xl border bg-white px-3 py-2 text-sm text-app-text ${
                  nameError ? 'border-app-primary-dark' : 'border-app-border'
                }`}
              />

              {previewUrl && (
                <section aria-label="Preview Recording" className="mt-4 rounded-2xl bg-rose-50 p-4">
                  <h3 className="mb-2 text-sm font-semibold text-app-text">Preview Recording</h3>
                  <PreviewPlayer url={previewUrl} seconds={previewSeconds} />
                </section>
              )}

              {canAttachFiles && (
                <section className="mt-4">
                  <div className="flex items-center gap-2">
                    <Paperclip size={16} aria-hidden="true" className="text-app-text-secondary" />
                    <span className="text-sm font-semibold text-app-text">Attachments</span>
                    {attachments.length > 0 && (
                      <span className="rounded-full bg-app-primary px-2 text-xs font-bold text-white">{attachments.length}</span>
                    )}
                    <button
                      type="button"
                      title="Add attachment"
                      aria-label="Add attachment"
                      onClick={onAddAttachment}
                      className="ml-auto flex h-7 w-7 items-center justify-center rounded-full border border-app-border text-app-text hover:bg-app-hover"
                    >
                      <Plus size={16} aria-hidden="true" />
                    </button>
                  </div>
                  {attachments.length > 0 && (
                    <ul className="mt-2 flex gap-2 overflow-x-auto pb-1">
                      {attachments.map((attachment) => (
                        <li key={attachment.id} className="relative h-[58px] w-[58px] shrink-0 overflow-hidden rounded-lg border border-app-border bg-white">
                          {attachment.contentType.startsWith('image/') ? (
                            <img src={attachment.previewUrl} alt={attachment.fileName} className="h-full w-full object-cover" />
                          ) : (
                            <div className="flex h-full w-full items-center justify-center text-app-text-secondary">
                              <Paperclip size={20} aria-label={attachment.fileName} />
                            </div>
                          )}
                          <button
                            type="button"
                            title="Remove"
                            aria-label="Remove"
                            onClick={() => onRemoveAttachment?.(attachment.id)}
                            className="absolute top-0.5 right-0.5 flex h-5 w-5 items-center justify-center rounded-full bg-black/70 text-white"
                          >
                            <X size={12} aria-hidden="true" />
                          </button>
                        </li>
                      ))}
                    </ul>
                  )}
                </section>
              )}

            </div>
            <div>
              <section className="mt-4 md:mt-0">
                <h3 className="mb-2 text-sm font-semibold text-app-text">Tags (optional)</h3>
                <div className="flex flex-wrap gap-2">
                  {tagChips(tags).map((chip) => {
                    const selected = isTagSelected(tags, chip);
                    return (
                      <button
                        key={chip}
                        type="button"
                        aria-pressed={selected}
                        onClick={() => setTags(toggleTag(tags, chip))}
                        className={`rounded-full px-3 py-1 text-sm ${
                          selected ? 'bg-app-primary font-bold text-white' : 'bg-gray-100 text-app-text-secondary hover:bg-gray-200'
                        }`}
                      >
                        <span aria-hidden="true">{selected ? '✓' : '+'} </span>
                        {chip}
                      </button>
                    );
                  })}
                </div>
                <div className="mt-2 flex gap-2">
                  <input
                    type="text"
                    aria-label="Custom tag"
                    placeholder="Add custom tag..."
                    value={customTag}
                    onChange={(event) => setCustomTag(event.target.value)}
                    onKeyDown={onTagKey}
                    className="flex-1 rounded-xl border border-app-border bg-white px-3 py-2 text-sm text-app-text"
                  />
                  <button
                    type="button"
                    onClick={addTag}
                    className="rounded-xl border border-app-border px-4 text-sm font-semibold text-app-text hover:bg-app-hover"
                  >
                    Add
                  </button>
                </div>
              </section>

              <section className="mt-4">
                <h3 className="mb-2 text-sm font-semibold text-app-text">Storage Location</h3>
                {storage.organization ? (
                  cloudRequired ? (
                    <p className="flex gap-2 rounded-xl bg-blue-50 p-3 text-sm text-blue-800">
                      <Info size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
                      <span>
                        Recordings are uploaded directly to your organization&apos;s storage ({policyStorageLabel(storage.policy)}) when you save.
                      </span>
                    </p>
                  ) : (
                    <p className="flex gap-2 rounded-xl bg-amber-50 p-3 text-sm text-amber-800">
                      <Info size={16} className="mt-0.5 shrink-0" aria-hidden="true" />
                      <span>
                        Your organization has not connected cloud storage yet, so recordings save to this device. An administrator can
                        connect storage from the web dashboard.
                      </span>
                    </p>
                  )
                ) : (
                  <div className="flex gap-2">
                    <StorageOption
                      label="Local"
                      icon={<Smartphone size={20} aria-hidden="true" />}
                      selected={storage.destination === 'local'}
                      dashed={false}
                      connecting={false}
                      onClick={() => storage.choose('local')}
                    />
                    <StorageOption label="OneDrive" icon={<Cloud size={20} aria-hidden="true" />} {...option('onedrive')} />
                    <StorageOption label="Drive" icon={<GoogleDriveIcon />} {...option('drive')} />
                  </div>
                )}
              </section>
            </div>
          </div>

          {error && (
            <p role="alert" className="mt-4 text-sm text-app-primary-dark">
              {error}
            </p>
          )}
        </div>
        <DialogActions
          plain={{ label: 'Discard', onClick: () => setConfirmDiscard(true), disabled: saving }}
          primary={{
            label: saving ? 'Saving…' : 'Save Recording',
            icon: <Save size={16} aria-hidden="true" />,
            onClick: save,
            disabled: saving,
          }}
          className="border-t border-app-border px-6 py-4"
        />
      </ModalCard>

      {confirmDiscard && (
        <DiscardRecordingDialog
          onCancel={() => setConfirmDiscard(false)}
          onConfirm={() => {
            setConfirmDiscard(false);
            onDiscard();
          }}
        />
      )}
      {duplicateTag !== null && (
        <AlertDialog
          type="warning"
          title="Duplicate Tag"
          message={`The tag "${duplicateTag}" has already been added.`}
          buttons={[{ label: 'OK', style: 'primary', onClick: () => setDuplicateTag(null) }]}
          onClose={() => setDuplicateTag(null)}
        />
      )}
      {storage.notConnected !== null && (
        <AlertDialog
          type="info"
          title="Storage Not Connected"
          message={`${providerLabel(storage.notConnected)} is not connected. Direct connection to your cloud storage will allow you to save recordings there securely.`}
          buttons={[
            { label: 'Cancel', style: 'secondary', onClick: storage.closeNotConnected },
            { label: 'Connect Now', style: 'primary', onClick: () => storage.connect(storage.notConnected!) },
          ]}
          onClose={storage.closeNotConnected}
        />
      )}
      {storage.connectFailed !== null && <ConnectionFailedNotice providerLabel={storage.connectFailed} onClose={storage.closeConnectFailed} />}
    </>
  );
}
