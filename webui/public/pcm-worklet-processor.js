// Runs on the audio rendering thread: hands every rendered block of the microphone to the page.
// The copy is needed because the renderer reuses its buffers; the copy's buffer is transferred,
// not cloned again on its way to the page.
class PcmWorkletProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel) {
      const block = channel.slice(0);
      this.port.postMessage(block, [block.buffer]);
    }
    return true;
  }
}

registerProcessor('pcm-worklet-processor', PcmWorkletProcessor);
