import * as v from 'valibot';
import { apiClient } from '../../../shared/session/api/apiClient';
import { readAnswer } from '../../../shared/session/utils/readAnswer';

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

export interface ChatRequest {
  query: string;
  collectionName?: string;
  history?: readonly ChatMessage[];
}

export async function chatAboutTranscript({ query, collectionName, history }: ChatRequest): Promise<{ answer: string }> {
  const body: Record<string, unknown> = { query };
  if (collectionName) body.collection_name = collectionName;
  body.conversation_history = history ?? [];
  body.use_rag = Boolean(collectionName);
  const response = await apiClient.post('/agent/chat', body);
  return readAnswer(v.object({ answer: v.string() }), response.data);
}
