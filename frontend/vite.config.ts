import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { renderLandscape } from './scripts/landscape';
import { countryCodes } from './src/lib/countries';

const require = createRequire(import.meta.url);
// The launcher's version: the CMake build passes its project version; dev and tests fall back to
// package.json's.
const version: string = process.env.NOXAR_VERSION || require('./package.json').version;
const packageDir = (name: string) => dirname(require.resolve(`${name}/package.json`));

// Files the page loads by absolute path: the flags, the landscape picture and the licences.
function staticFiles(): Plugin {
  return {
    name: 'noxar-static-files',
    apply: 'build',
    generateBundle() {
      const flags = join(packageDir('flag-icons'), 'flags', '4x3');
      for (const code of countryCodes) {
        this.emitFile({ type: 'asset', fileName: `flags/${code}.svg`, source: readFileSync(join(flags, `${code}.svg`)) });
      }
      this.emitFile({ type: 'asset', fileName: 'skyrim-landscape.jpg', source: renderLandscape() });
      this.emitFile({
        type: 'asset',
        fileName: 'licenses/noto-fonts-OFL.txt',
        source: readFileSync(join(packageDir('@fontsource-variable/noto-sans'), 'LICENSE')),
      });
      this.emitFile({
        type: 'asset',
        fileName: 'licenses/flag-icons-MIT.txt',
        source: readFileSync(join(packageDir('flag-icons'), 'LICENSE')),
      });
    },
  };
}

export default defineConfig({
  plugins: [react(), staticFiles()],
  define: { __NOXAR_VERSION__: JSON.stringify(version) },
  base: '/',
  publicDir: false,
  build: {
    outDir: process.env.NOXAR_FRONTEND_OUT_DIR || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
  },
});
