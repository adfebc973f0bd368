import { useState } from 'react';
import { open } from '../../../../shared/native/dialog';
import { readFile } from '../../../../shared/native/fs';
import { useRecordingStore } from '../../recording/stores/useRecordingStore';
import {
  IMAGE_FILTER,
  MAX_ATTACHMENT_BYTES,
  MAX_SESSION_ATTACHMENTS,
  photoContentType,
  photoFileName,
  photoTooLargeMessage,
} from '../utils/photos';

/** Adds one photo the user picks to the session, stamped with the time the control was pressed. */
export function useAttachPhoto() {
  const [photoError, setPhotoError] = useState<string | null>(null);
  const [limitOpen, setLimitOpen] = useState(false);

  const attachPhoto = async (): Promise<void> => {
    const { durationSeconds: pressedAt, sessionAttachments } = useRecordingStore.getState();
    setPhotoError(null);
    if (sessionAttachments.length >= MAX_SESSION_ATTACHMENTS) {
      setLimitOpen(true);
      return;
    }
    try {
      const picked = await open({ multiple: false, directory: false, filters: [IMAGE_FILTER] });
      if (typeof picked !== 'string' || picked === '') return;
      const fileName = photoFileName(picked);
      const bytes = await readFile(picked);
      if (bytes.length > MAX_ATTACHMENT_BYTES) {
        setPhotoError(photoTooLargeMessage());
        return;
      }
      const contentType = photoContentType(fileName);
      const previewUrl = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: contentType }));
      useRecordingStore.getState().addSessionAttachment({
        id: crypto.randomUUID(),
        fileName,
        contentType,
        bytes,
        timestampSec: pressedAt,
        previewUrl,
        sourcePath: picked,
      });
    } catch (error) {
      setPhotoError(error instanceof Error && error.message !== '' ? error.message : 'Failed to attach photo.');
    }
  };

  return {
    attachPhoto,
    photoError,
    clearPhotoError: () => setPhotoError(null),
    limitOpen,
    closeLimit: () => setLimitOpen(false),
  };
}
