import { Component, type ReactNode } from 'react';
import { appTexts } from '../i18n/app';
import { announce } from '../lib/announcer';
import type { Language } from '../lib/language';

interface Props {
  language: Language;
  backLabel: string;
  onBack: () => void;
  children?: ReactNode;
}

// One view that fails to render leaves the rest of the window standing, with a way out of it.
// The parent mounts a new boundary (a new key) for every view it shows.
export class ViewBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch() {
    announce(appTexts[this.props.language].viewFailed, 'assertive');
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <section className="panel view-failed" id="view-failed">
        <h2>{appTexts[this.props.language].viewFailed}</h2>
        <button type="button" className="btn-refresh" onClick={this.props.onBack}>
          ← {this.props.backLabel}
        </button>
      </section>
    );
  }
}
