import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { FileText, Paperclip, X } from 'react-feather';
import { webAddressOf } from '../../../../shared/kit/webLinks';
import { errorText } from '../../../../shared/session/utils/errorTexts';
import { openUrl } from '../../../../shared/native/opener';
import { deleteAttachment } from '../../recordings/api/deleteAttachment';
import { attachmentsQueryOptions, type RecordingAttachment } from '../../recordings/api/fetchAttachments';
import { loggableError } from '../../recordings/utils/loggableError';
import { ConfirmDialog } from '../../actions/components/ConfirmDialog';
import { attachmentLabel, isImageAttachment } from '../utils/attachmentLabel';
import { ModalCard } from '../../../../shared/kit/ModalCard';

const UNOPENABLE_TEXT = 'This attachment cannot be opened: its address is not a web address.';

// Only a picture at a web address is loaded: a service answer must not make the page read a
// local file. Any other shows as a file tile.
const picture = (attachment: RecordingAttachment) => (isImageAttachment(attachment) ? webAddressOf(attachment.url) : null);

/** A picture over the whole window, closed by its button, Escape or a click beside it. */
function AttachmentViewer({ attachment, onClose }: { attachment: RecordingAttachment; onClose: () => void }) {
  const label = attachmentLabel(attachment);
  return (
    <ModalCard
      labelledBy="attachment-viewer-title"
      onEscape={onClose}
      onBackdropClick={onClose}
      dimClassName="bg-black/95"
      layerClassName="z-50 items-center p-4"
      className="flex max-h-full w-full max-w-full flex-col items-center gap-3"
    >
      <div className="flex w-full items-center gap-3 text-white">
        <h2 id="attachment-viewer-title" className="min-w-0 flex-1 truncate text-sm font-semibold">
          {label}
        </h2>
        <button
          type="button"
          aria-label="Close"
          title="Close"
          onClick={onClose}
          className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-white/15 hover:bg-white/25"
        >
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <img src={picture(attachment) ?? undefined} alt={label} className="min-h-0 max-w-full flex-1 object-contain" />
    </ModalCard>
  );
}

/** The photos and files attached to a recording on the service; nothing at all when there are none. */
export function AttachmentsSection({ recordingId }: { recordingId: string }) {
  const queryClient = useQueryClient();
  const { data } = useQuery({ ...attachmentsQueryOptions(recordingId), retry: false });
  const attachments = data ?? [];
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [pendingRemoval, setPendingRemoval] = useState<RecordingAttachment | null>(null);
  const [viewerAttachment, setViewerAttachment] = useState<RecordingAttachment | null>(null);

  if (attachments.length === 0) return null;

  const open = (attachment: RecordingAttachment) => {
    // Only web addresses go to the system's opener: a service answer must not open a local file.
    const url = webAddressOf(attachment.url);
    if (!url) {
      setErrorMessage(UNOPENABLE_TEXT);
      return;
    }
    openUrl(url).catch((error: unknown) => {
      console.error('[attachments] could not open the attachment:', loggableError(error));
      setErrorMessage('Could not open the attachment.');
    });
  };

  const remove = async (attachment: RecordingAttachment) => {
    setPendingRemoval(null);
    try {
      await deleteAttachment(recordingId, String(attachment.id));
      await queryClient.invalidateQueries({ queryKey: attachmentsQueryOptions(recordingId).queryKey });
    } catch (error) {
      console.error('[attachments] could not delete the attachment:', loggableError(error));
      setErrorMessage(errorText(error, 'Could not delete the attachment.'));
    }
  };

  return (
    <section id="section-attachments" aria-labelledby="attachments-title" className="rounded-2xl border border-app-border bg-white p-4">
      <div className="mb-3 flex items-center gap-2">
        <Paperclip size={18} className="text-app-primary" aria-hidden="true" />
        <h3 id="attachments-title" className="font-semibold text-app-text">
          Attachments
        </h3>
        <span className="rounded-full bg-app-bg px-2 py-0.5 text-xs font-semibold text-app-text-secondary">{attachments.length}</span>
      </div>
      {errorMessage !== null && (
        <p role="alert" className="mb-3 text-sm text-[#EF4444]">
          {errorMessage}
        </p>
      )}
      <ul className="grid grid-cols-2 gap-3">
        {attachments.map((attachment) => (
          <li key={attachment.id} className="relative h-[108px] overflow-hidden rounded-xl border border-app-border bg-app-bg">
            {picture(attachment) !== null ? (
              <button type="button" aria-label={`View ${attachmentLabel(attachment)}`} onClick={() => setViewerAttachment(attachment)} className="h-full w-full">
                <img src={picture(attachment)!} alt={attachmentLabel(attachment)} className="h-full w-full object-cover" />
              </button>
            ) : (
              <button
                type="button"
                onClick={() => open(attachment)}
                className="flex h-full w-full flex-col items-center justify-center gap-2 p-2 text-sm text-app-text"
              >
                <FileText size={28} className="text-app-text-secondary" aria-hidden="true" />
                <span className="w-full truncate text-center">{attachmentLabel(attachment)}</span>
              </button>
            )}
            <button
              type="button"
              title="Remove"
              aria-label={`Remove ${attachmentLabel(attachment)}`}
              onClick={() => setPendingRemoval(attachment)}
              className="absolute top-1.5 right-1.5 flex h-6 w-6 items-center justify-center rounded-full bg-black/70 text-white hover:bg-black"
            >
              <X size={14} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
      {viewerAttachment !== null && <AttachmentViewer attachment={viewerAttachment} onClose={() => setViewerAttachment(null)} />}
      {pendingRemoval !== null && (
        <ConfirmDialog
          title="Remove Attachment"
          message="This attachment will be permanently removed from the recording."
          confirmLabel="Remove"
          onCancel={() => setPendingRemoval(null)}
          onConfirm={() => void remove(pendingRemoval)}
        />
      )}
    </section>
  );
}
