// Runs on the audio rendering thread: hands every rendered block of the microphone to the page.
// The copy is needed because the renderer reuses its buffers.
class PcmWorkletProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel) this.port.postMessage(channel.slice(0));
    return true;
  }
}

registerProcessor('pcm-worklet-processor', PcmWorkletProcessor);
