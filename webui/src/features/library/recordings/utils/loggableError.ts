// The frame's one log helper, where the meetings code has always found it.
export { loggableError } from '../../../../shared/kit/loggableError';
