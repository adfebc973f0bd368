import { webSiteUrl } from '../../../shared/config';

export interface LegalSection {
  /** Unique within its list; doubles as the section's key. */
  heading: string;
  /** A line break starts a new line. */
  body: string;
}

export const OPERATING_COMPANY = 'Vintrel';

export const PRIVACY_SECTIONS: readonly LegalSection[] = [
  {
    heading: '1. Introduction',
    body: `Zorpavello is provided and operated by ${OPERATING_COMPANY}. This Privacy Policy explains what information we collect when you use Zorpavello, how we use it and the choices you have. By using the service you agree to this policy.`,
  },
  {
    heading: '2. Information We Collect',
    body: 'We collect only the information we need to provide the service.',
  },
  {
    heading: '2.1 Account Information',
    body: 'You sign up with your e-mail address and a one-time code sent to it. We do not collect or store passwords.',
  },
  {
    heading: '2.2 Audio Recordings',
    body: 'Your recordings stay on your device or in your own cloud drive (OneDrive, Google Drive). They are not kept on our servers beyond the temporary processing needed to provide a feature you asked for.',
  },
  {
    heading: '2.3 Transcription and AI Processing',
    body: 'Transcription, summaries, action items and chat may be processed by outside AI providers under your own AI key. Your data is not used to train models.',
  },
  {
    heading: '2.4 Ask Tavik Feature',
    body: 'The assistant chat processes the content of your transcripts to answer your questions. Chat content is not retained unless you save it.',
  },
  {
    heading: '3. Data Storage',
    body: 'Your content is stored on your device or in cloud services that you control. Those services follow their own privacy policies.',
  },
  {
    heading: '4. Data Retention',
    body: "We keep your account's e-mail address while your account is active. You can delete your content at any time. When you delete your account, its data is removed within a reasonable time.",
  },
  {
    heading: '5. Data Sharing',
    body: 'We do not sell or rent your personal data. We share data only with AI providers when you start such processing, or where the law requires it.',
  },
  {
    heading: '6. Security',
    body: 'We use reasonable safeguards, secure sign-in and encrypted communication to protect your information. No method of transmission or storage is completely secure, so we cannot guarantee absolute security.',
  },
  {
    heading: '7. User Rights',
    body: 'You may ask to access, correct or delete your personal information. Send your request through our official support contact.',
  },
  {
    heading: "8. Children's Privacy",
    body: 'The service is not meant for persons under 18. We do not knowingly collect information from minors.',
  },
  {
    heading: '9. International Use',
    body: 'If you use the service from outside the country where it is operated, you consent to your information being processed across borders where needed.',
  },
  {
    heading: '10. Changes to This Policy',
    body: 'We may change this policy from time to time. Continuing to use the service after a change means you accept it.',
  },
  {
    heading: '11. Contact Information',
    body: `${OPERATING_COMPANY}\nFor questions about this policy, visit ${webSiteUrl} or reach us through our support channels.`,
  },
];

export const TERMS_SECTIONS: readonly LegalSection[] = [
  {
    heading: '1. Acceptance of Terms',
    body: 'By using Zorpavello you agree to be bound by these terms. If you do not agree, you must stop using the service.',
  },
  {
    heading: '2. Description of Service',
    body: 'Zorpavello provides voice recording, AI transcription, meeting summaries, action items and an AI chat about your recordings, working with your own AI keys.',
  },
  {
    heading: '3. User Responsibilities',
    body: 'You are responsible for obeying the laws on recording conversations that apply to you, including obtaining consent where it is required, and for safeguarding your AI keys.',
  },
  {
    heading: '4. Ownership and Intellectual Property',
    body: `You keep ownership of your recordings, transcripts and the content generated from them. The software, branding and design of Zorpavello belong to ${OPERATING_COMPANY}.`,
  },
  {
    heading: '5. AI Disclaimer',
    body: 'AI output may be inaccurate and is not legal, financial or medical advice. Decisions you make based on it are your own.',
  },
  {
    heading: '6. Limitation of Liability',
    body: `${OPERATING_COMPANY} is not liable for indirect, incidental or consequential damages, including data loss and errors of AI output.`,
  },
  {
    heading: '7. Termination',
    body: 'We may suspend or end your access if you violate these terms. You may stop using the service at any time.',
  },
  {
    heading: '8. Governing Law',
    body: 'These terms are governed by the laws of the jurisdiction where you live, or, where those laws do not apply, by the laws of the jurisdiction where the service is operated.',
  },
  {
    heading: '9. Modifications',
    body: 'We may change these terms from time to time. Continuing to use the service after a change means you accept it.',
  },
  {
    heading: '10. Contact Information',
    body: `${OPERATING_COMPANY}\nFor questions about these terms, visit ${webSiteUrl} or reach us through our support channels.`,
  },
];
