import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';

/** Sends the picked file unchanged; answers the address of the stored picture. */
export async function uploadProfilePicture(bytes: Uint8Array, fileName: string, mimeType: string): Promise<string> {
  const form = new FormData();
  form.append('profile_pic', new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }), fileName);
  const response = await apiClient.post('/auth/profile-picture', form);
  return readAnswer(v.object({ profile_pic_url: v.pipe(v.string(), v.nonEmpty()) }), response.data).profile_pic_url;
}
