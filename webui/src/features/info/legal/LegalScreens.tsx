import { InfoScreenFrame } from '../about/components/InfoScreenFrame';
import { PRIVACY_SECTIONS, TERMS_SECTIONS, type LegalSection } from './legalTexts';

function LegalScreen({ title, sections }: { title: string; sections: readonly LegalSection[] }) {
  return (
    <InfoScreenFrame title={title} width={672}>
      <div className="flex flex-col gap-4 rounded-2xl border border-app-border bg-app-card p-5">
        {sections.map((section) => (
          <section key={section.heading}>
            <h2 className="mb-1 text-sm font-bold text-app-text">{section.heading}</h2>
            <p className="text-xs leading-relaxed whitespace-pre-line text-[#333333]">{section.body}</p>
          </section>
        ))}
      </div>
    </InfoScreenFrame>
  );
}

export function PrivacyPolicyScreen() {
  return <LegalScreen title="Privacy Policy" sections={PRIVACY_SECTIONS} />;
}

export function TermsOfServiceScreen() {
  return <LegalScreen title="Terms of Service" sections={TERMS_SECTIONS} />;
}
