// The graph node forwards whatever index it is asked for.
float TavikAudioGraphProcessor::getParameter (int index)
{
    return inner != nullptr ? inner->getParameter (index) : 0.0f;
}

bool TavikAudioGraphProcessor::answersNeutrally() { return getParameterName (0).isEmpty(); }
