import { queryClient } from '../../../../shared/session/queryClient';
import { recordingKeys, statsKeys } from '../../../library/recordings/api/keys';

/** The history list, the details and the Home statistics load again. */
export function invalidateRecordingQueries(): void {
  void queryClient.invalidateQueries({ queryKey: recordingKeys.all });
  void queryClient.invalidateQueries({ queryKey: statsKeys.all });
}
