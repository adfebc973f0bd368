// Service answers are outside input: each call reads its answer through a schema here, so a
// screen only ever meets the types it was written for. A field of the wrong shape reads as
// missing, a list item that cannot be read is dropped, and an answer with nothing to read fails
// the call as an error the screen already shows.
import * as v from 'valibot';
import { firstOfEachKey } from '../../kit/firstOfEachKey';
import { isFolderName } from '../../kit/folderName';
import { retryWhileOnline } from '../queryClient';
import { unwrapData } from './unwrapData';

/** The answer had none of what the call asked for. */
export class UnreadableAnswerError extends Error {
  override readonly name = 'UnreadableAnswerError';
  constructor() {
    super('The service sent an answer that could not be read.');
  }
}

/** An answer already unwrapped, read through `schema`; throws `UnreadableAnswerError` when it does not fit. */
export function readPayload<S extends v.GenericSchema>(schema: S, payload: unknown): v.InferOutput<S> {
  const result = v.safeParse(schema, payload);
  if (!result.success) throw new UnreadableAnswerError();
  return result.output;
}

/** The unwrapped answer read through `schema`; throws `UnreadableAnswerError` when it does not fit. */
export function readAnswer<S extends v.GenericSchema>(schema: S, body: unknown): v.InferOutput<S> {
  return readPayload(schema, unwrapData(body));
}

/** An answer that is not an object reads as an empty one, so that each key falls back to missing. */
export const answerObject = <S extends v.ObjectEntries>(entries: S) =>
  v.pipe(
    v.unknown(),
    v.transform((value) => (value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {})),
    v.object(entries),
  );

/** A key that reads as missing when it holds anything but what `schema` accepts. */
export const field = <S extends v.GenericSchema>(schema: S) => v.fallback(v.optional(schema), undefined);

/** A number, or a text that holds one: some answers send counts and pages as text. */
export const numeric = v.pipe(
  v.union([v.number(), v.pipe(v.string(), v.trim(), v.nonEmpty(), v.transform(Number))]),
  v.finite(),
);

/** A record's id: a non-empty text or a number, as the service sends it. */
export const recordId = v.union([v.pipe(v.string(), v.nonEmpty()), v.pipe(v.number(), v.finite())]);

/** A record's id that names a folder on this computer (the user's): one folder name, never a path. */
export const folderId = v.pipe(
  recordId,
  v.check((id) => isFolderName(String(id)), 'The id cannot name a folder.'),
);

/** The texts of a list; anything else in it is dropped. */
export const texts = v.pipe(
  v.array(v.unknown()),
  v.transform((items) => items.filter((item): item is string => typeof item === 'string')),
);

/**
 * The items of a list that `item` reads, in order; the rest are dropped. With `keyOf`, an item
 * whose key an earlier item has is dropped too, so the list can key its rows by it.
 */
export function listOf<S extends v.GenericSchema>(item: S, keyOf?: (value: v.InferOutput<S>) => string) {
  return v.pipe(
    v.array(v.unknown()),
    v.transform((items) => {
      const read: v.InferOutput<S>[] = [];
      for (const candidate of items) {
        const result = v.safeParse(item, candidate);
        if (result.success) read.push(result.output);
      }
      return keyOf ? firstOfEachKey(read, keyOf) : read;
    }),
  );
}

/** A list key: missing, or anything but a list, reads as an empty list. */
export const listField = <S extends v.GenericSchema>(item: S, keyOf?: (value: v.InferOutput<S>) => string) =>
  v.fallback(v.optional(listOf(item, keyOf), () => []), () => []);

/**
 * The cache's retry rule for a query that reads its answer: a failed request is tried again as by
 * default (never while offline), but an answer that could not be read would read the same again.
 */
export const retryUnlessUnreadable = (failures: number, error: unknown) => !(error instanceof UnreadableAnswerError) && retryWhileOnline(failures);
