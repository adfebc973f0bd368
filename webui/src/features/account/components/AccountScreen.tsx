import { useEffect, useState } from 'react';
import { ChevronRight, Edit2, Lock, Mail, Trash2 } from 'react-feather';
import { useNavigate } from 'react-router';
import { open } from '../../../shared/native/dialog';
import { readFile } from '../../../shared/native/fs';
import { AlertDialog } from '../../../shared/kit/AlertDialog';
import { ScreenHeader } from '../../../shared/kit/ScreenHeader';
import { useAuthStore } from '../../../shared/session/stores/useAuthStore';
import { errorText } from '../../../shared/session/utils/errorTexts';
import { deleteAccount } from '../api/deleteAccount';
import { fetchNotificationPreferences } from '../api/fetchNotificationPreferences';
import { updateNotificationPreferences } from '../api/updateNotificationPreferences';
import { updateUserName } from '../api/updateUserName';
import { uploadProfilePicture } from '../api/uploadProfilePicture';
import { avatarInitial } from '../../../shared/kit/avatarInitial';
import { fileNameOf, profilePictureType } from '../utils/profilePictureType';
import { loggableError } from '../../../shared/kit/loggableError';

type DeleteStep = 'closed' | 'confirm' | 'final';

export function AccountScreen() {
  const navigate = useNavigate();
  const user = useAuthStore((state) => state.user);
  const updateUser = useAuthStore((state) => state.updateUser);
  const logout = useAuthStore((state) => state.logout);

  // Taken once: the field does not follow later changes of the user while it is shown.
  const [nameDraft, setNameDraft] = useState(() => user?.name ?? '');
  const [savingName, setSavingName] = useState(false);
  const [uploadingPicture, setUploadingPicture] = useState(false);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [emailNotifications, setEmailNotifications] = useState(false);
  const [preferencesLoaded, setPreferencesLoaded] = useState(false);
  const [pendingNotificationChoice, setPendingNotificationChoice] = useState<boolean | null>(null);
  const [deleteStep, setDeleteStep] = useState<DeleteStep>('closed');
  const [deletingAccount, setDeletingAccount] = useState(false);

  useEffect(() => {
    let live = true;
    fetchNotificationPreferences()
      .then((preferences) => {
        if (!live) return;
        setEmailNotifications(preferences.email_notifications === true);
        setPreferencesLoaded(true);
      })
      .catch((error: unknown) => console.warn('[account] failed to load notification preferences:', loggableError(error)));
    return () => {
      live = false;
    };
  }, []);

  const saveName = async () => {
    const name = nameDraft.trim();
    const current = useAuthStore.getState().user?.name ?? '';
    if (name === '' || name === current) return;
    setSavingName(true);
    setErrorMessage(null);
    try {
      await updateUserName(name);
      await updateUser({ name });
    } catch (error) {
      setErrorMessage(errorText(error, 'Could not update your name.'));
      setNameDraft(useAuthStore.getState().user?.name ?? '');
    } finally {
      setSavingName(false);
    }
  };

  const changeProfilePicture = async () => {
    let path: string | null;
    try {
      path = await open({
        multiple: false,
        directory: false,
        filters: [{ name: 'Image', extensions: ['jpg', 'jpeg', 'png', 'webp'] }],
      });
    } catch (error) {
      console.warn('[account] could not open the file dialog:', loggableError(error));
      return;
    }
    if (!path) return;
    setUploadingPicture(true);
    setErrorMessage(null);
    try {
      const bytes = await readFile(path);
      const fileName = fileNameOf(path);
      const url = await uploadProfilePicture(bytes, fileName, profilePictureType(fileName));
      await updateUser({ profile_pic_url: url });
    } catch (error) {
      setErrorMessage(errorText(error, 'Could not upload your profile picture.'));
    } finally {
      setUploadingPicture(false);
    }
  };

  const applyNotificationPreference = async () => {
    const choice = pendingNotificationChoice;
    if (choice === null) return;
    setPendingNotificationChoice(null);
    try {
      const answer = await updateNotificationPreferences(choice);
      setEmailNotifications(answer.email_notifications === true);
    } catch (error) {
      setErrorMessage(errorText(error, 'Could not update your notification preference.'));
    }
  };

  const deleteAccountAndSignOut = async () => {
    if (!useAuthStore.getState().token) return;
    setDeletingAccount(true);
    try {
      await deleteAccount();
      await logout();
      void navigate('/login', { replace: true });
    } catch (error) {
      setDeletingAccount(false);
      setDeleteStep('closed');
      setErrorMessage(errorText(error, 'Could not delete account. Please try again.'));
    }
  };

  const deleteLabel = deletingAccount ? 'Deleting…' : deleteStep === 'final' ? 'Yes, Delete' : 'Delete';

  return (
    <div className="flex min-h-full flex-col">
      <ScreenHeader title="Account" />
      <div className="flex flex-1 flex-col justify-center">
        <div className="mx-auto flex w-full max-w-[576px] flex-col gap-6 py-6">
          <div className="flex flex-col items-center gap-3">
            <div className="relative">
              <div className="flex h-28 w-28 items-center justify-center overflow-hidden rounded-full border border-app-border bg-white">
                {user?.profile_pic_url ? (
                  <img src={user.profile_pic_url} alt="Profile picture" className="h-full w-full object-cover" />
                ) : (
                  <span className="text-4xl font-bold text-[#3064C5]">{avatarInitial(user)}</span>
                )}
              </div>
              <button
                type="button"
                title="Change profile picture"
                aria-label="Change profile picture"
                disabled={uploadingPicture}
                onClick={() => void changeProfilePicture()}
                className="absolute right-0 bottom-0 flex h-9 w-9 items-center justify-center rounded-full border border-app-border bg-app-card text-app-text shadow hover:bg-app-hover disabled:opacity-50"
              >
                <Edit2 size={16} />
              </button>
            </div>
            <p className="text-lg font-semibold">{user?.name || 'Account'}</p>
            {errorMessage && <p className="text-center text-sm text-app-primary-dark">{errorMessage}</p>}
          </div>

          <label className="flex flex-col gap-2 text-sm font-semibold">
            Name
            <span className="flex items-center rounded-xl border border-app-border bg-app-card px-4 py-3">
              <input
                type="text"
                value={nameDraft}
                onChange={(event) => setNameDraft(event.target.value)}
                onBlur={() => void saveName()}
                className="min-w-0 flex-1 bg-transparent text-base font-normal outline-none"
              />
              {savingName ? (
                <span className="text-xs font-normal text-app-text-secondary">Saving…</span>
              ) : (
                <Edit2 size={16} color="#4B5563" aria-hidden="true" />
              )}
            </span>
          </label>

          <div className="flex flex-col gap-2 text-sm">
            <span className="font-semibold">Email Address</span>
            <div className="flex items-center rounded-xl border border-app-border bg-app-bg px-4 py-3 text-base text-app-text-secondary">
              {/* Wrapped rather than cut: a long address is read whole. */}
              <span className="min-w-0 flex-1 break-all">{user?.email ?? ''}</span>
              <Lock size={20} color="#9CA3AF" aria-hidden="true" />
            </div>
          </div>

          <div className="flex items-center gap-3 rounded-2xl border border-app-border bg-app-card p-4">
            <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-[#DEE7F7] text-app-primary">
              <Mail size={20} />
            </div>
            <div className="min-w-0 flex-1">
              <p className="font-semibold">Email Notifications</p>
              <p className="text-xs text-app-text-secondary">Receive Action Item reminders by email</p>
            </div>
            <button
              type="button"
              role="switch"
              aria-checked={emailNotifications}
              aria-label="Email Notifications"
              disabled={!preferencesLoaded}
              onClick={() => setPendingNotificationChoice(!emailNotifications)}
              className={`relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:opacity-50 ${
                emailNotifications ? 'bg-app-primary' : 'bg-app-border'
              }`}
            >
              <span
                className={`absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-all ${
                  emailNotifications ? 'left-[22px]' : 'left-0.5'
                }`}
              />
            </button>
          </div>

          <button
            type="button"
            onClick={() => setDeleteStep('confirm')}
            className="flex items-center gap-3 rounded-2xl border border-app-border bg-app-card p-4 text-left hover:bg-app-hover"
          >
            <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-[#FDE8E8] text-app-primary-dark">
              <Trash2 size={20} />
            </div>
            <div className="min-w-0 flex-1">
              <p className="font-semibold text-app-primary-dark">Delete Account</p>
              <p className="text-xs text-app-text-secondary">Permanently remove your account and data</p>
            </div>
            <ChevronRight size={20} className="text-app-text-muted" />
          </button>
        </div>
      </div>

      {pendingNotificationChoice !== null && (
        <AlertDialog
          type="confirmation"
          title={pendingNotificationChoice ? 'Enable Email Notifications?' : 'Disable Email Notifications?'}
          message={
            pendingNotificationChoice
              ? 'You will start receiving Action Item reminders by email.'
              : 'You will stop receiving Action Item reminders by email.'
          }
          buttons={[
            { label: 'Cancel', style: 'secondary', onClick: () => setPendingNotificationChoice(null) },
            pendingNotificationChoice
              ? { label: 'Enable', style: 'success', onClick: () => void applyNotificationPreference() }
              : { label: 'Disable', style: 'danger', onClick: () => void applyNotificationPreference() },
          ]}
          onClose={() => setPendingNotificationChoice(null)}
        />
      )}

      {deleteStep !== 'closed' && (
        <AlertDialog
          type="warning"
          title="Delete Account?"
          message="Are you sure you want to delete your account? Your account will be permanently deleted. To restore your account, please contact support."
          buttons={[
            { label: 'Cancel', style: 'secondary', onClick: () => setDeleteStep('closed') },
            {
              label: deleteLabel,
              style: 'danger',
              onClick: () => {
                if (deletingAccount) return;
                if (deleteStep === 'confirm') setDeleteStep('final');
                else void deleteAccountAndSignOut();
              },
            },
          ]}
          onClose={() => setDeleteStep('closed')}
        />
      )}
    </div>
  );
}
