import { MASCOT_IMAGE } from '../../../../shared/kit/mascot';
import { useAppVersion } from '../../../../shared/kit/useAppVersion';
import { InfoScreenFrame } from './InfoScreenFrame';

const PARAGRAPHS = [
  'Zorpavello is an enterprise meeting intelligence platform that helps teams capture, transcribe, and act on every conversation — fully offline, with no internet required during recording.',
  'Powered by AI, it delivers accurate transcripts, concise meeting summaries, extracted action items, and an interactive chat interface to query any recorded session — keeping your team aligned and productive.',
  'Recordings sync securely to Google Drive or OneDrive, with full export support for seamless integration into your existing workflows.',
];

export function AboutScreen() {
  const version = useAppVersion('about');
  return (
    <InfoScreenFrame title="About Zorpavello" width={576}>
      <div className="mb-6 flex flex-col items-center gap-2">
        <img src={MASCOT_IMAGE} alt="Zorpavello" className="h-[100px] w-[100px] rounded-3xl object-cover" />
        <p className="text-[22px] font-bold">Zorpavello</p>
        <p className="text-sm text-app-text-secondary">Version {version}</p>
      </div>
      <div className="flex flex-col gap-3 rounded-2xl bg-app-card p-5 shadow-sm">
        {PARAGRAPHS.map((text) => (
          <p key={text} className="text-sm leading-relaxed text-[#444444]">
            {text}
          </p>
        ))}
      </div>
    </InfoScreenFrame>
  );
}
