/** A run of answer text; `bold` marks a key phrase. */
export interface AnswerRun {
  text: string;
  bold?: boolean;
}

export interface FaqItem {
  question: string;
  /** Paragraphs, each a list of runs. */
  answer: AnswerRun[][];
}

export const FAQ_ITEMS: readonly FaqItem[] = [
  {
    question: 'Does it work without internet?',
    answer: [
      [
        { text: 'Yes. ' },
        { text: 'Recording, transcription and access to your content work right on your device', bold: true },
        { text: ', with no connection needed.' },
      ],
      [
        { text: 'Once you are back online you can ' },
        { text: 'sync, share or enrich your recordings', bold: true },
        { text: ' with AI summaries and insights.' },
      ],
    ],
  },
  {
    question: 'Does everyone in the meeting need the app?',
    answer: [
      [
        { text: 'No. ' },
        { text: 'One person records the whole conversation', bold: true },
        { text: ' with all participants. Transcripts and summaries are shared afterwards, so ' },
        { text: 'nobody else has to install or use the app', bold: true },
        { text: '.' },
      ],
    ],
  },
  {
    question: 'Who owns the recordings?',
    answer: [
      [
        { text: 'You do. ' },
        { text: 'You own all your recordings and data', bold: true },
        { text: ', whether they are kept on your device or shared. The app ' },
        { text: 'claims no rights over your content', bold: true },
        { text: '.' },
      ],
    ],
  },
  {
    question: 'How does language support work?',
    answer: [
      [
        { text: 'The app supports ' },
        { text: 'English plus one chosen non-English language', bold: true },
        { text: ' at a time. With Spanish chosen, for example, it handles conversations in Spanish and English.' },
      ],
      [
        { text: 'A recording can hold ' },
        { text: 'at most two languages', bold: true },
        { text: '; conversations in three or more languages are not supported.' },
      ],
    ],
  },
  {
    question: 'Can we use it without AI?',
    answer: [
      [
        { text: 'Yes. ' },
        { text: 'Recording and transcripts work without any AI feature', bold: true },
        { text: '.' },
      ],
      [
        { text: 'Summaries and action items can be ' },
        { text: 'switched on at any time', bold: true },
        { text: ' without affecting your existing recordings.' },
      ],
    ],
  },
];
