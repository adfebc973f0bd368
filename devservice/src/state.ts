import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

export type Tuple = [number, number, string, string];
export interface Segment {
  text: string;
  start?: number;
  end?: number;
  speaker?: string | null;
}

export interface Organization {
  id: number;
  name: string;
  created_at: string;
  storage: { provider: 'google_drive' | 'onedrive'; connected: boolean; s3_connected: boolean; requires_own_s3: boolean };
  policy: { must_use_cloud: boolean; mobile_provider: 'onedrive' | 'drive' | 's3' | null; storage_label: string; managed_storage: boolean };
  // People invited who have not joined; the directory lists them beside the members.
  invitations?: Invitation[];
}

export interface Invitation {
  invitation_id: string;
  id?: number;
  email: string;
  name?: string;
  role: string;
}

export interface User {
  id: number;
  name: string;
  email: string;
  profile_pic_blob: string | null;
  tandc: boolean;
  tandc_ts: string | null;
  effective_plan: 'free' | 'enterprise';
  role: 'user' | 'enterprise_member' | 'enterprise_admin';
  is_admin: boolean;
  is_enterprise_admin: boolean;
  organization_id: number | null;
  created_at: string;
  email_notifications: boolean;
  scheduled_for_deletion_at: string | null;
  drives: { google: boolean; onedrive: boolean };
}

export interface Content {
  segments: Tuple[];
  summary: string | null;
  action_items: string[] | null;
  summary_en: string | null;
  action_items_en: string[] | null;
  original_language: string | null;
  is_refined: boolean;
}

export interface Attachment {
  id: string;
  blob: string;
  content_type: string;
  file_name: string;
  timestamp_sec: number;
  created_at: string;
}

export interface Recording {
  id: string;
  user_id: number;
  file_name: string;
  file_tags: string;
  created_at: string;
  duration: number;
  file_location: 'local' | 's3' | 'google_drive' | 'onedrive';
  file_url: string;
  transcript_location: string;
  recording_type: 'live' | 'pre-recorded';
  language: string;
  original_language: string | null;
  is_audio_file_deleted: boolean;
  google_drive_file_id?: string;
  onedrive_file_id?: string;
  upload_locations: { storage_type: string; file_type: string; file_id: string }[];
  target_cloud_provider?: string;
  pre_recorded_job_id?: string;
  // Service-side only (never sent as is).
  audio_blob: string | null;
  content: Content;
  attachments: Attachment[];
}

export interface ActionItem {
  id: number;
  user_id: number;
  recording_id: string;
  action_item_text: string;
  due_at: string | null;
  deadline_specificity: 'date_only' | 'datetime' | null;
  completed_at: string | null;
  completed_late: boolean;
  completion_note: string | null;
  reopened_at: string | null;
  reopened_by_email: string | null;
  reopen_reason: string | null;
  created_at: string;
}

export interface Share {
  token: string;
  user_id: number;
  recording_id: string;
  is_public: boolean;
  allowed_emails: string[];
  created_at: string;
  expires_at: string;
  // A copy uploaded with upload-and-share (recordings kept on the user's computer).
  copy: { title: string; duration: number; audio_blob: string; transcript: Partial<Content> & { segments?: unknown } } | null;
}

export interface ImportJob {
  job_id: string;
  user_id: number;
  file_name: string;
  language: string;
  audio_blob: string;
  status: string;
  polls: number;
  created_at: string;
  discarded: boolean;
  saved: boolean;
}

export interface ChunkedUpload {
  upload_id: string;
  user_id: number;
  total_chunks: number;
  total_size_bytes: number;
  file_extension: string;
  original_filename: string;
  language: string;
  chunks: Record<number, string>;
  combined_blob: string | null;
  combined_file_path: string | null;
}

export interface RefinementJob {
  job_id: string;
  user_id: number;
  recording_id: string;
  idempotency_key: string;
  steps: string[];
  step: number;
  result: {
    segments: Tuple[];
    summary_regenerated: boolean;
    summary: string | null;
    action_items: string[] | null;
    summary_en: string | null;
    action_items_en: string[] | null;
    original_language: string | null;
  };
  error_detail: string | null;
  created_at: string;
  acked_at: string | null;
}

export interface BlobMeta {
  id: string;
  content_type: string;
  file_name: string;
  size: number;
  // The random path part of its public URL.
  url_key: string;
}

export interface Data {
  nextUserId: number;
  nextActionItemId: number;
  organizations: Organization[];
  users: User[];
  // Session and streaming tokens are kept as SHA-256 digests only.
  sessions: { digest: string; user_id: number; created_at: string }[];
  streamingKeys: { digest: string; user_id: number; expires_at: number }[];
  registrations: { email: string; name: string; created_at: string }[];
  recordings: Recording[];
  actionItems: ActionItem[];
  shares: Share[];
  importJobs: ImportJob[];
  chunkedUploads: ChunkedUpload[];
  processedFiles: { filename: string; user_id: number; blob: string }[];
  refinementJobs: RefinementJob[];
  collections: { name: string; user_id: number; segments: { text: string; start_time: number | null; end_time: number | null; speaker: string | null }[] }[];
  discarded: { user_id: number; seconds: number; at: string }[];
  contactMessages: { user_id: number; name: string; email: string; message: string; platform: string; type: string; phone: string | null; at: string }[];
  idempotency: { key: string; user_id: number; route: string; answer: unknown }[];
  blobs: BlobMeta[];
}

export function emptyData(): Data {
  return {
    nextUserId: 1,
    nextActionItemId: 1,
    organizations: [],
    users: [],
    sessions: [],
    streamingKeys: [],
    registrations: [],
    recordings: [],
    actionItems: [],
    shares: [],
    importJobs: [],
    chunkedUploads: [],
    processedFiles: [],
    refinementJobs: [],
    collections: [],
    discarded: [],
    contactMessages: [],
    idempotency: [],
    blobs: [],
  };
}

// The whole state of the service, in memory, with an optional JSON snapshot so data survives
// restarts. Blob bytes live beside the snapshot in a folder of their own.
export class Store {
  data: Data = emptyData();
  private bytes = new Map<string, Buffer>();
  private timer: NodeJS.Timeout | null = null;

  constructor(readonly snapshotFile: string | null) {}

  private get blobDir(): string | null {
    return this.snapshotFile ? `${this.snapshotFile}.files` : null;
  }

  load(): void {
    if (!this.snapshotFile || !existsSync(this.snapshotFile)) return;
    const parsed = JSON.parse(readFileSync(this.snapshotFile, 'utf8')) as Partial<Data>;
    this.data = { ...emptyData(), ...parsed };
  }

  reset(): void {
    this.data = emptyData();
    this.bytes.clear();
    this.changed();
  }

  putBlob(meta: BlobMeta, bytes: Buffer): void {
    this.data.blobs.push(meta);
    this.bytes.set(meta.id, bytes);
    const dir = this.blobDir;
    if (dir) {
      mkdirSync(dir, { recursive: true });
      writeFileSync(`${dir}/${meta.id}`, bytes);
    }
    this.changed();
  }

  blobBytes(id: string): Buffer | null {
    const cached = this.bytes.get(id);
    if (cached) return cached;
    const dir = this.blobDir;
    // Blob ids are made here (random hex), never taken from a request.
    if (!dir || !/^[0-9a-f]+$/.test(id) || !existsSync(`${dir}/${id}`)) return null;
    const b = readFileSync(`${dir}/${id}`);
    this.bytes.set(id, b);
    return b;
  }

  dropBlob(id: string | null): void {
    if (!id) return;
    this.data.blobs = this.data.blobs.filter((b) => b.id !== id);
    this.bytes.delete(id);
    this.changed();
  }

  changed(): void {
    if (!this.snapshotFile || this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.flush();
    }, 100);
  }

  flush(): void {
    if (this.timer) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    if (!this.snapshotFile) return;
    mkdirSync(dirname(this.snapshotFile), { recursive: true });
    const tmp = `${this.snapshotFile}.tmp`;
    writeFileSync(tmp, JSON.stringify(this.data));
    renameSync(tmp, this.snapshotFile);
  }
}
